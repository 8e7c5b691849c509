import { memo, useEffect, useRef, type RefObject } from 'react';
import { Track, type Participant } from 'livekit-client';
import { MutedMark } from './icons.tsx';
import { initialsOf } from './labels.ts';

/** The part of a conference track the players need. */
export interface Attachable {
  attach(el: HTMLMediaElement): HTMLMediaElement;
  detach(el: HTMLMediaElement): HTMLMediaElement[];
}

/**
 * Attaches a track to its player once, and detaches it before the track changes or the player
 * goes. Redraws of the owner never touch it: re-attaching on every version raise made cameras
 * flicker.
 */
function useAttach(ref: RefObject<HTMLMediaElement | null>, track: Attachable | undefined) {
  useEffect(() => {
    const el = ref.current;
    if (!el || !track) return;
    track.attach(el);
    return () => {
      track.detach(el);
    };
  }, [ref, track]);
}

function VideoPlayer({
  track,
  className,
  mirrored = false,
}: {
  track: Attachable;
  className: string;
  mirrored?: boolean;
}) {
  const ref = useRef<HTMLVideoElement>(null);
  useAttach(ref, track);
  return (
    <video
      ref={ref}
      className={mirrored ? `${className} mirrored` : className}
      autoPlay
      playsInline
      muted
    />
  );
}

function cameraOf(p: Participant): Attachable | undefined {
  const pub = p.getTrackPublication(Track.Source.Camera);
  return pub?.track && !pub.isMuted ? pub.track : undefined;
}

function micIsOff(p: Participant): boolean {
  const pub = p.getTrackPublication(Track.Source.Microphone);
  return !pub || pub.isMuted;
}

/**
 * One person (or this room) in the right-hand column. `version` only makes the tile read the
 * participant again: name, mute mark and speaking ring; the camera stays attached.
 */
export const Tile = memo(function Tile({
  p,
  label,
  version,
}: {
  p: Participant;
  label: string;
  version: number;
}) {
  const camera = cameraOf(p);
  return (
    <div
      className={p.isSpeaking ? 'tile speaking' : 'tile'}
      data-identity={p.identity}
      data-version={version}
    >
      {camera ? (
        <VideoPlayer track={camera} className="tile-video" mirrored={p.isLocal} />
      ) : (
        <div className="tile-avatar" aria-hidden="true">
          {initialsOf(label)}
        </div>
      )}
      <div className="tile-name">
        {micIsOff(p) && <MutedMark />}
        <span className="tile-label">{label}</span>
      </div>
    </div>
  );
});

/**
 * Keeps a player silent while `muted`, whatever the conference client writes to it. Its attach
 * unmutes the element for any audio track, so a re-subscribed host would be heard if `muted` were
 * set only when it changes; and its start-audio call unmutes every attached element, which the
 * `volumechange` listener undoes. Silencing flips the player only, so the voice comes back at
 * once without a new attach.
 */
function useHeldMute(
  ref: RefObject<HTMLMediaElement | null>,
  muted: boolean,
  track: Attachable | undefined,
) {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.muted = muted;
    const hold = () => {
      if (el.muted !== muted) el.muted = muted;
    };
    el.addEventListener('volumechange', hold);
    return () => el.removeEventListener('volumechange', hold);
    // The track is a dependency on purpose: this runs after each attach (declared after it).
  }, [ref, muted, track]);
}

function VoicePlayer({ p, muted }: { p: Participant; muted: boolean }) {
  const ref = useRef<HTMLAudioElement>(null);
  // Only the microphone is played: a shared screen's sound never is.
  const track = p.getTrackPublication(Track.Source.Microphone)?.track;
  useAttach(ref, track);
  useHeldMute(ref, muted, track);
  return <audio ref={ref} autoPlay data-identity={p.identity} />;
}

/** The hidden players that let this screen hear everyone else. */
export function Audio({
  participants,
  version,
  mute,
}: {
  participants: readonly Participant[];
  version: number;
  mute: string | null;
}) {
  return (
    <div className="call-audio" hidden data-version={version}>
      {participants
        .filter((p) => !p.isLocal)
        .map((p) => (
          <VoicePlayer key={p.identity} p={p} muted={p.identity === mute} />
        ))}
    </div>
  );
}

/** The shared screen on the stage, fitted whole and silent. */
export function ScreenVideo({ track }: { track: Attachable }) {
  return <VideoPlayer track={track} className="screen-video" />;
}
