import { useCallback, useEffect, useRef, useState } from 'react';
import { BoardCanvas, useBoardDoc } from '@corvane/board';
import { participantOf, type JoinResult, type RoomMe } from '@corvane/rooms';
import { useAi } from '../ai/coordinator/useAi.ts';
import { AiDock, type AiPop } from '../ai/wall/AiDock.tsx';
import { Asks } from '../ai/wall/Asks.tsx';
import { SubtitleLines } from '../ai/wall/Lines.tsx';
import { AiPills } from '../ai/wall/Pills.tsx';
import { aiButtons, linesOnShow } from '../ai/wall/view.ts';
import { Audio, ScreenVideo, Tile } from '../call/Tile.tsx';
import { PopGroup, PopUp, RoundButton, Separator, useDismiss } from '../call/controls.tsx';
import { labelOf } from '../call/labels.ts';
import { SERVICE_WAIT_MS, settleWithin } from '../call/patience.ts';
import { useCall, type Call as CallRecord } from '../call/useCall.ts';
import { Fault } from '../components/Fault.tsx';
import { OwnerLine } from '../components/OwnerLine.tsx';
import { Qr } from '../components/Qr.tsx';
import { fmtTime } from '../components/time.ts';
import { useNow } from '../components/useNow.ts';
import { API_BASE, api } from '../lib/api.ts';
import type { Texts } from '../lib/i18n.ts';
import { useBoardConnection, useFollowPage } from './call/board.ts';
import '../call/call.css';
import '../ai/wall/wall.css';

export interface CallProps {
  secret: string;
  me: RoomMe;
  join: JoinResult;
  t: Texts;
  onExit: (note?: string) => void;
  personal?: { email: string; ai: boolean };
}

/** The one pop-up that may be open: the end button's or one of the AI buttons'. */
export type Pop = 'end' | AiPop;

/** Whole minutes to the end, rounded up, never below zero. */
export function minutesLeft(endsAt: string, now: number): number {
  const ms = Date.parse(endsAt) - now;
  if (!Number.isFinite(ms)) return 0;
  return Math.max(0, Math.ceil(ms / 60_000));
}

/** Identifies the share on show, so that each new one takes the stage once. */
export function shareKeyOf(call: Pick<CallRecord, 'screenShare'>): string | null {
  const share = call.screenShare;
  if (!share) return null;
  return `${share.participant.identity}:${share.track.sid ?? ''}`;
}

/** The call wall: the stage, the people column with the join QR, and the dock. */
export function Call({ secret, me, join, t, onExit, personal }: CallProps) {
  const call = useCall(join.video);
  const isHost = join.role === 'host';
  const code = join.code;
  const now = useNow(15_000);
  const ai = useAi(call, code, secret, me.room.locale);
  const showAi = aiButtons(ai.notes, isHost, personal);

  const [pop, setPop] = useState<Pop | null>(null);
  const closePop = useCallback(() => setPop(null), []);
  useDismiss(pop !== null, closePop);
  const toggle = (which: Pop) => setPop((open) => (open === which ? null : which));

  // Each new share takes the stage once; people may switch back to the board until it changes.
  const shareKey = shareKeyOf(call);
  const [stage, setStage] = useState<'board' | 'share'>('board');
  const [seenShare, setSeenShare] = useState<string | null>(null);
  if (shareKey !== seenShare) {
    setSeenShare(shareKey);
    setStage(shareKey ? 'share' : 'board');
  }
  const showShare = stage === 'share' && call.screenShare !== null;

  // The board document lives for the whole call, whatever the stage shows; so does its page.
  const board = useBoardDoc(useBoardConnection(secret, join));
  const [page, setPage] = useState(0);
  useFollowPage(board, setPage);
  const locked = board ? board.locked : join.board.locked;
  const canDraw = isHost || !locked;
  // The board server writes the lock into the document; the canvas follows it from there.
  const onLockChange = useCallback(
    (flag: boolean) => {
      api.lock(secret, code, flag).catch(() => {});
    },
    [secret, code],
  );

  // The exit is reported once. Once leaving or ending has begun, only its own last step decides
  // the note: the disconnect it makes also ends the call, and that must not add a notice.
  const exitRef = useRef(onExit);
  useEffect(() => {
    exitRef.current = onExit;
  }, [onExit]);
  const done = useRef(false);
  const [leaving, setLeaving] = useState(false);
  const leavingRef = useRef(false);
  const exit = useCallback((note?: string) => {
    if (done.current) return;
    done.current = true;
    exitRef.current(note);
  }, []);

  // The call is over already: the AI's last words go out on their own, nobody waits for them.
  const finishRef = useRef(ai.finish);
  useEffect(() => {
    finishRef.current = ai.finish;
  }, [ai.finish]);
  useEffect(() => {
    if (leavingRef.current || done.current) return;
    if (call.state === 'ended') {
      void finishRef.current().catch(() => {});
      exit(t.callEnded);
    } else if (call.state === 'failed') exit(call.error ?? t.offline);
  }, [call.state, call.error, exit, t]);

  const room = call.room;
  const disconnect = async () => {
    try {
      await room?.disconnect();
    } catch {
      // Gone either way.
    }
  };

  const leave = async () => {
    if (leavingRef.current) return;
    leavingRef.current = true;
    setLeaving(true);
    // The last sentences go out first, and a host's AI Notes are switched off so the recap waits
    // for review. A stream that never finishes must not keep the wall in the call either.
    await settleWithin(ai.finish(), SERVICE_WAIT_MS);
    // The room service forgets us at the meeting's end anyway: a failure or no answer is no reason
    // to stay.
    await settleWithin(api.leave(secret, code), SERVICE_WAIT_MS);
    await disconnect();
    exit();
  };

  const endForAll = async () => {
    if (leavingRef.current) return;
    leavingRef.current = true;
    setLeaving(true);
    setPop(null);
    await settleWithin(ai.finish(), SERVICE_WAIT_MS);
    // Ending goes on: this screen leaves whatever the service answered, or if it never does.
    await settleWithin(api.end(secret, code), SERVICE_WAIT_MS);
    await disconnect();
    exit(t.callEnded);
  };

  const ownSuffix = personal ? t.youLabel : t.you;
  const count = call.participants.length;

  return (
    <div className="call" data-state={call.state}>
      <header className="call-head">
        <div className="call-who">
          <span className="call-room">{me.room.name}</span>
          {personal ? (
            <span className="call-signed">
              {t.signedInAs} <strong>{personal.email}</strong>
            </span>
          ) : (
            <OwnerLine me={me} t={t} />
          )}
        </div>
        <h1 className="call-title">{join.title}</h1>
        <div className="call-status">
          <AiPills ai={ai} t={t.ai} />
          {call.state === 'reconnecting' && (
            <span className="pill warn" role="status">
              {t.board_.connecting}
            </span>
          )}
          <span className="pill">{t.people(count)}</span>
          <span className="pill">{t.endsIn(minutesLeft(join.endsAt, now))}</span>
          <time className="call-clock">{fmtTime(now, me.room.timezone, me.room.locale)}</time>
        </div>
      </header>

      <main className="call-main">
        <section className="call-stage" aria-label={showShare ? t.screenShare : t.board}>
          {/* A fault on the stage stays on the stage: the header, people and dock keep working.
              Whatever takes the stage next (the board back, another share) gets a fresh try. */}
          <Fault key={showShare ? shareKey : 'board'} message={t.stageFault} retry={t.errorRetry}>
            {showShare && call.screenShare ? (
              <ScreenVideo track={call.screenShare.track} />
            ) : board ? (
              <BoardCanvas
                board={board}
                by={participantOf(join.participantToken)}
                page={page}
                onTurn={setPage}
                canDraw={canDraw}
                isHost={isHost}
                {...(isHost ? { onLockChange } : {})}
                theme="dark"
                labels={t.board_}
                pictureBase={API_BASE}
              />
            ) : null}
          </Fault>
          <SubtitleLines lines={linesOnShow(ai.notes, ai.readLang, ai.lines)} lang={ai.readLang} />
          <Asks ai={ai} t={t.ai} />
        </section>
        <aside className="call-side">
          <div className="tiles" role="group" aria-label={t.people(count)}>
            {call.participants.map((p) => (
              <Tile
                key={p.identity}
                p={p}
                label={labelOf(p, me.room.name, ownSuffix)}
                version={call.version}
              />
            ))}
          </div>
          <Qr value={join.joinUrl} label={t.scanToJoin} />
        </aside>
        <Audio participants={call.participants} version={call.version} mute={ai.muteHost} />
      </main>

      <footer className="call-dockrow">
        <div>
          {call.screenShare && (
            <button
              type="button"
              className="btn ghost"
              onClick={() => setStage(showShare ? 'board' : 'share')}
            >
              {showShare ? t.showBoard : t.showShare}
            </button>
          )}
        </div>
        <div className="dock" role="toolbar" aria-label={join.title}>
          <RoundButton
            icon={call.micOn ? 'mic' : 'micOff'}
            label={call.micOn ? t.mic : t.micOff}
            look={call.micOn ? undefined : 'off'}
            pressed={!call.micOn}
            onClick={() => call.setMic(!call.micOn)}
          />
          <RoundButton
            icon={call.camOn ? 'cam' : 'camOff'}
            label={call.camOn ? t.cam : t.camOff}
            look={call.camOn ? undefined : 'off'}
            pressed={!call.camOn}
            onClick={() => call.setCam(!call.camOn)}
          />
          <AiDock
            ai={ai}
            t={t.ai}
            isHost={isHost}
            show={showAi}
            pop={pop}
            toggle={toggle}
            close={closePop}
          />
          <Separator />
          <button type="button" className="btn" disabled={leaving} onClick={() => void leave()}>
            {t.leave}
          </button>
          {isHost && (
            <PopGroup>
              <button
                type="button"
                className="btn danger"
                aria-expanded={pop === 'end'}
                aria-haspopup="dialog"
                disabled={leaving}
                onClick={() => toggle('end')}
              >
                {t.endAll}
              </button>
              {pop === 'end' && (
                <PopUp id="pop-end" title={t.endConfirm} width={340} place={{ right: 0 }}>
                  <p>{t.endSure}</p>
                  <div className="pop-actions">
                    <button type="button" className="btn ghost" onClick={closePop}>
                      {t.cancel}
                    </button>
                    <button type="button" className="btn danger" onClick={() => void endForAll()}>
                      {t.endAll}
                    </button>
                  </div>
                </PopUp>
              )}
            </PopGroup>
          )}
        </div>
        <div />
      </footer>
    </div>
  );
}
