import type { RoomMe, RoomMeeting } from '@corvane/rooms';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useServices } from '../app/useServices.ts';
import { Mark } from '../components/Mark.tsx';
import { OwnerLine } from '../components/OwnerLine.tsx';
import { fmtDate, fmtTime } from '../components/time.ts';
import { useMinuteNow } from '../components/useNow.ts';
import { parseMeetingCode } from '../lib/api.ts';
import type { Texts } from '../lib/i18n.ts';
import { useFitWidth } from './useFitWidth.ts';

/** Given only for a person signed in with an account. */
export interface PersonalInfo {
  email: string;
  plan: string;
  /** The plan includes the AI features. */
  ai: boolean;
  onSignOut: () => void;
}

export interface RoomProps {
  me: RoomMe;
  t: Texts;
  busy: boolean;
  error: string | null;
  notice: string | null;
  update: string | null;
  onStart: () => void;
  /** Takes a 12-character meeting code. */
  onJoin: (code: string) => void;
  personal?: PersonalInfo | undefined;
}

function When({ meeting, me, t }: { meeting: RoomMeeting; me: RoomMe; t: Texts }) {
  if (meeting.state === 'live') {
    return (
      <span className="when">
        <span className="live-dot" aria-hidden="true" />
        {t.live}
      </span>
    );
  }
  const at =
    meeting.startsAt === null
      ? ''
      : fmtTime(Date.parse(meeting.startsAt), me.room.timezone, me.room.locale);
  return <span className="when">{at}</span>;
}

/** The idle screen between meetings, readable from the door. */
export function Room({ me, t, busy, error, notice, update, onStart, onJoin, personal }: RoomProps) {
  const { device } = useServices();
  const now = useMinuteNow();
  const [asking, setAsking] = useState(false);
  const [typed, setTyped] = useState('');

  const zone = me.room.timezone;
  const locale = me.room.locale;
  const left = Math.max(0, me.limits.minutesPerScreen - me.limits.minutesUsed);
  const code = parseMeetingCode(typed);
  const canAct = !busy && me.services.video;
  const time = fmtTime(now, zone, locale);
  const clockRef = useRef<HTMLDivElement>(null);
  const askRef = useRef<HTMLButtonElement>(null);
  useFitWidth(clockRef, time);

  // Keyboard focus goes back to where the sheet was opened from.
  const wasAsking = useRef(false);
  useEffect(() => {
    if (wasAsking.current && !asking) askRef.current?.focus();
    wasAsking.current = asking;
  }, [asking]);
  const closeSheet = () => setAsking(false);

  function submitJoin(e: FormEvent) {
    e.preventDefault();
    if (!code) return;
    closeSheet();
    onJoin(code);
  }

  return (
    <>
      <div className="home" inert={asking}>
        <header className="topbar">
          <Mark t={t} />
          <span className="grow" />
          {update ? <span className="pill warn">{t.updateAvailable(update)}</span> : null}
          {personal ? (
            <button type="button" className="btn ghost small" onClick={personal.onSignOut}>
              {t.signOut}
            </button>
          ) : null}
        </header>

        <main className="stage">
          <div className="hero">
            <div className="place">
              <h1 className="place-name">{me.room.name}</h1>
              {me.room.address ? <div className="place-address">{me.room.address}</div> : null}
            </div>
            <div>
              <div className="clock" ref={clockRef}>
                {time}
              </div>
              <div className="date">{fmtDate(now, zone, locale)}</div>
            </div>
            <div className="actions">
              <button
                type="button"
                className="btn primary big"
                disabled={!canAct}
                onClick={onStart}
              >
                {t.startNow}
              </button>
              <button
                type="button"
                className="btn ghost big"
                disabled={!canAct}
                ref={askRef}
                onClick={() => setAsking(true)}
              >
                {t.joinCode}
              </button>
            </div>
            {error ? (
              <div className="err" role="alert">
                {error}
              </div>
            ) : notice ? (
              <div className="notice" role="status">
                {notice}
              </div>
            ) : null}
          </div>

          <section className="agenda" aria-label={t.todaysMeetings}>
            <h2>{personal ? t.upcomingCalls : t.todaysMeetings}</h2>
            {me.meetings.length === 0 ? (
              <div className="empty">{t.noMeetings}</div>
            ) : (
              <ul>
                {me.meetings.map((m, i) => (
                  <li key={`${m.code}-${i}`}>
                    <When meeting={m} me={me} t={t} />
                    <span className="meeting-title" id={`meeting-${i}`}>
                      {m.title}
                    </span>
                    <button
                      type="button"
                      className="btn"
                      disabled={busy}
                      aria-describedby={`meeting-${i}`}
                      onClick={() => onJoin(m.code)}
                    >
                      {t.join}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </main>

        <footer className="footer">
          {personal ? (
            <div className="owner">
              <span>{t.signedInAs}</span> <strong>{personal.email}</strong>{' '}
              <span className="pill">{t.planLabel(personal.plan)}</span>
            </div>
          ) : (
            <OwnerLine me={me} t={t} />
          )}
          <span className="grow" />
          {personal && !personal.ai ? (
            <div className="fine">
              {t.aiPaid}{' '}
              <button
                type="button"
                className="linkish"
                onClick={() => void device.openCorvane('/pricing')}
              >
                {t.seePlans}
              </button>
            </div>
          ) : null}
          <div className="fine">{personal ? t.videoMinutesLeft(left) : t.minutesLeft(left)}</div>
        </footer>
      </div>

      {asking ? (
        <div className="sheet" role="dialog" aria-modal="true" aria-label={t.joinCode}>
          <form className="solo" onSubmit={submitJoin}>
            <h2 className="sheet-title">{t.joinCode}</h2>
            <input
              className="codebox link"
              type="text"
              name="meeting"
              aria-label={t.joinCodeLabel}
              placeholder={t.joinCodeLabel}
              autoFocus
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              spellCheck={false}
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
            />
            <div className="row">
              <button
                type="button"
                className="btn ghost"
                onClick={() => {
                  closeSheet();
                  setTyped('');
                }}
              >
                {t.cancel}
              </button>
              <button type="submit" className="btn primary" disabled={!code}>
                {t.join}
              </button>
            </div>
          </form>
        </div>
      ) : null}
    </>
  );
}
