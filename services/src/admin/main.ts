// `npm run admin -- <command>`: the administrator's chores for the local stack.
// While the stack runs, commands go through its room service (so ending a
// meeting also closes its conference room); otherwise they act on the data
// folder directly.
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { openDatabase } from '../core/db.ts';
import { DEMO_ACCOUNTS, ensureDemoData } from '../core/demo.ts';
import { ServiceError } from '../core/errors.ts';
import { loadOrCreateKeys } from '../core/keys.ts';
import { Store } from '../core/store.ts';
import { AdminOps, type MeetingInfo, type ScreenInfo } from '../room/admin.ts';
import { notesInfo, switchNotes, type NotesInfo } from '../room/ai-admin.ts';
import { setVoice, setVoiceMinutes, voiceInfo, type VoiceInfo } from '../room/voice-admin.ts';
import { DEFAULT_DATA_DIR, readRuntime } from '../stack/stack.ts';

const USAGE = `Usage: npm run --silent admin -- <command> [--data-dir DIR] [--json]

Commands:
  code [ROOM]               a one-time screen code for a room (id or name; first room by default)
  rooms                     the rooms screens can be enrolled into
  screens                   enrolled screens with their last heartbeat
  disconnect SCREEN_ID      disconnect a screen; its next request gets 401
  latest-version VERSION    the version offered to screens as an update ("none" clears it)
  meetings                  meetings that have not ended
  end CODE                  end a meeting for everyone
  ai-notes CODE on|off      switch AI Notes of a meeting as its host would
  notes CODE                the notes drafted when AI Notes went off
  voice EMAIL [none|recorded]
                            an account's AI Voice; "none" removes its recorded voice (its host is
                            then told "no_voice"), "recorded" gives it back
  voice-minutes EMAIL N     this month's AI Voice minutes left for an account (0: "no_minutes")
  guest CODE [--account EMAIL] [--room ROOM] [--seconds N]
                            join a meeting as a second participant (camera, microphone, board
                            strokes) until Ctrl-C or the meeting ends; needs a running stack
`;

type Call = (method: 'GET' | 'POST', path: string, body?: unknown) => Promise<unknown>;

/** Either the running stack's admin routes or the data folder itself. */
async function connect(dataDir: string): Promise<{ call: Call; close: () => void }> {
  const runtime = readRuntime(dataDir);
  if (runtime) {
    const keys = loadOrCreateKeys(dataDir);
    return {
      call: async (method, path, body) => {
        const r = await fetch(`${runtime.apiBase}${path}`, {
          method,
          headers: {
            authorization: `Admin ${keys.adminToken}`,
            'content-type': 'application/json',
          },
          body: body === undefined ? undefined : JSON.stringify(body),
        });
        const json = (await r.json().catch(() => null)) as { error?: { message?: string } } | null;
        if (!r.ok) throw new Error(json?.error?.message ?? `the room service answered ${r.status}`);
        return json;
      },
      close: () => {},
    };
  }
  loadOrCreateKeys(dataDir);
  const db = openDatabase(join(dataDir, 'corvane.db'));
  const store = new Store(db);
  await ensureDemoData(store, Date.now());
  const ops = new AdminOps(store, undefined, undefined);
  return {
    call: async (method, path, body) => {
      const b = (body ?? {}) as { room?: string; version?: string | null };
      const parts = path.split('/').filter(Boolean);
      if (path === '/admin/rooms') return ops.rooms();
      if (path === '/admin/screens') return ops.screens();
      if (path === '/admin/meetings') return ops.meetings();
      if (path === '/admin/enrol-codes') return ops.mintCode(b.room);
      if (path === '/admin/latest-version') return ops.setLatestVersion(b.version ?? null);
      if (parts[1] === 'screens' && parts[3] === 'disconnect')
        return ops.disconnectScreen(parts[2] ?? '');
      if (parts[1] === 'meetings' && parts[3] === 'end') return ops.endMeeting(parts[2] ?? '');
      if (parts[1] === 'meetings' && parts.slice(3).join('/') === 'ai/notes') {
        const code = parts[2] ?? '';
        if (method === 'GET') return notesInfo(store, code);
        const on = (body as { on?: unknown } | undefined)?.on === true;
        return switchNotes({ store, log: () => {} }, code, on, Date.now());
      }
      if (parts[1] === 'accounts') {
        const email = decodeURIComponent(parts[2] ?? '');
        const b = (body ?? {}) as { recorded?: unknown; minutes?: unknown };
        if (parts[3] === 'voice' && method === 'GET') return voiceInfo(store, email, Date.now());
        if (parts[3] === 'voice') return setVoice(store, email, b.recorded, Date.now());
        if (parts[3] === 'voice-minutes')
          return setVoiceMinutes(store, email, b.minutes, Date.now());
      }
      throw new Error(`unknown operation ${method} ${path}`);
    },
    close: () => db.close(),
  };
}

function table(rows: string[][]): string {
  const widths = rows[0]!.map((_, i) => Math.max(...rows.map((r) => (r[i] ?? '').length)));
  return rows
    .map((r) =>
      r
        .map((c, i) => c.padEnd(widths[i]!))
        .join('  ')
        .trimEnd(),
    )
    .join('\n');
}

function ago(isoText: string | null): string {
  if (!isoText) return 'never';
  const s = Math.round((Date.now() - Date.parse(isoText)) / 1000);
  if (s < 90) return `${s} s ago`;
  if (s < 5400) return `${Math.round(s / 60)} min ago`;
  return isoText;
}

async function main(): Promise<number> {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      'data-dir': { type: 'string' },
      json: { type: 'boolean' },
      help: { type: 'boolean' },
      account: { type: 'string' },
      room: { type: 'string' },
      seconds: { type: 'string' },
    },
  });
  const [command, arg] = positionals;
  if (values.help || !command || command === 'help') {
    console.log(USAGE);
    return command && command !== 'help' ? 2 : 0;
  }
  const dataDir = resolve(values['data-dir'] ?? process.env.CORVANE_STACK_DATA ?? DEFAULT_DATA_DIR);
  const { call, close } = await connect(dataDir);
  const out = (value: unknown, text: () => string) =>
    console.log(values.json ? JSON.stringify(value, null, 2) : text());
  try {
    switch (command) {
      case 'code': {
        const r = (await call('POST', '/admin/enrol-codes', { room: arg })) as {
          code: string;
          room: string;
          expiresAt: string;
        };
        out(
          r,
          () => `${r.code}   screen code for room "${r.room}", valid until ${r.expiresAt}, once`,
        );
        break;
      }
      case 'rooms': {
        const r = (await call('GET', '/admin/rooms')) as {
          id: string;
          name: string;
          company: string;
          timezone: string;
          locale: string;
        }[];
        out(r, () =>
          table([
            ['ROOM', 'COMPANY', 'TIME ZONE', 'LOCALE', 'ID'],
            ...r.map((x) => [x.name, x.company, x.timezone, x.locale, x.id]),
          ]),
        );
        break;
      }
      case 'screens': {
        const r = (await call('GET', '/admin/screens')) as ScreenInfo[];
        out(r, () =>
          r.length === 0
            ? 'No screens are enrolled yet.'
            : table([
                ['ID', 'ROOM', 'VERSION', 'IN CALL', 'LAST HEARTBEAT', 'STATE'],
                ...r.map((s) => [
                  s.id,
                  s.room,
                  s.appVersion,
                  s.inCall ? 'yes' : 'no',
                  ago(s.lastSeenAt),
                  s.disconnected ? 'disconnected' : 'connected',
                ]),
              ]),
        );
        break;
      }
      case 'disconnect': {
        if (!arg) throw new Error('name the screen id (see: admin screens)');
        const r = (await call('POST', `/admin/screens/${encodeURIComponent(arg)}/disconnect`)) as {
          disconnected: boolean;
        };
        out(r, () =>
          r.disconnected
            ? `Screen ${arg} is disconnected.`
            : `Screen ${arg} was already disconnected.`,
        );
        break;
      }
      case 'latest-version': {
        if (!arg) throw new Error('name the version, or "none"');
        const version = arg === 'none' ? null : arg;
        const r = (await call('POST', '/admin/latest-version', { version })) as {
          latestVersion: string | null;
        };
        out(r, () =>
          r.latestVersion
            ? `Screens are offered version ${r.latestVersion}.`
            : 'No update is offered.',
        );
        break;
      }
      case 'meetings': {
        const r = (await call('GET', '/admin/meetings')) as MeetingInfo[];
        out(r, () =>
          table([
            ['CODE', 'STATE', 'STARTS', 'ENDS', 'LOCKED', 'TITLE'],
            ...r.map((m) => [
              m.code,
              m.state,
              m.startsAt ?? '-',
              m.endsAt ?? '-',
              m.locked ? 'yes' : 'no',
              m.title,
            ]),
          ]),
        );
        break;
      }
      case 'end': {
        if (!arg) throw new Error('name the meeting code');
        const r = await call('POST', `/admin/meetings/${encodeURIComponent(arg)}/end`);
        out(r, () => `Meeting ${arg} has ended.`);
        break;
      }
      case 'ai-notes': {
        const [, , state] = positionals;
        if (!arg || (state !== 'on' && state !== 'off'))
          throw new Error('name the meeting code and "on" or "off"');
        const path = `/admin/meetings/${encodeURIComponent(arg)}/ai/notes`;
        const r = (await call('POST', path, { on: state === 'on' })) as NotesInfo;
        out(r, () =>
          r.notesOn
            ? `AI Notes is on in ${r.code}.`
            : `AI Notes is off in ${r.code}; see: admin notes ${r.code}`,
        );
        break;
      }
      case 'notes': {
        if (!arg) throw new Error('name the meeting code');
        const r = (await call(
          'GET',
          `/admin/meetings/${encodeURIComponent(arg)}/ai/notes`,
        )) as NotesInfo;
        out(r, () =>
          r.text !== null
            ? r.text.trimEnd()
            : `No notes of ${r.code} yet: they are drafted when AI Notes goes off${r.notesOn ? ' (it is on now)' : ''}.`,
        );
        break;
      }
      case 'voice': {
        const [, , state] = positionals;
        if (!arg || (state !== undefined && state !== 'none' && state !== 'recorded'))
          throw new Error('name the account\'s email and, to change it, "none" or "recorded"');
        const path = `/admin/accounts/${encodeURIComponent(arg)}/voice`;
        const r = (await (state === undefined
          ? call('GET', path)
          : call('POST', path, { recorded: state === 'recorded' }))) as VoiceInfo;
        out(
          r,
          () =>
            `${r.email}: ${r.recorded ? 'a voice is recorded' : 'no voice is recorded'}, ${r.minutesLeft} AI Voice minutes left this month.`,
        );
        break;
      }
      case 'voice-minutes': {
        const [, , minutes] = positionals;
        if (!arg || minutes === undefined || !/^\d+$/.test(minutes))
          throw new Error("name the account's email and the minutes left, a whole number");
        const path = `/admin/accounts/${encodeURIComponent(arg)}/voice-minutes`;
        const r = (await call('POST', path, { minutes: Number(minutes) })) as VoiceInfo;
        out(r, () => `${r.email}: ${r.minutesLeft} AI Voice minutes left this month.`);
        break;
      }
      case 'guest': {
        if (!arg) throw new Error('name the meeting code');
        const runtime = readRuntime(dataDir);
        if (!runtime) throw new Error('the stack is not running (npm run stack)');
        const account = values.account
          ? DEMO_ACCOUNTS.find((a) => a.email === values.account)
          : undefined;
        if (values.account && !account) throw new Error(`${values.account} is not a demo account`);
        const stop = new AbortController();
        process.once('SIGINT', () => stop.abort());
        process.once('SIGTERM', () => stop.abort());
        // The conference client logs every step unless told it runs for real.
        process.env.NODE_ENV ??= 'production';
        const { runGuest } = await import('../testing/guest.ts');
        const why = await runGuest({
          apiBase: runtime.apiBase,
          code: arg,
          account,
          mintCode: async () =>
            ((await call('POST', '/admin/enrol-codes', { room: values.room })) as { code: string })
              .code,
          seconds: values.seconds ? Number(values.seconds) : undefined,
          signal: stop.signal,
          log: (line) => console.log(`guest: ${line}`),
        });
        console.log(`guest: left (${why})`);
        break;
      }
      default:
        console.error(`admin: unknown command "${command}"\n\n${USAGE}`);
        return 2;
    }
    return 0;
  } catch (err) {
    console.error(
      `admin: ${err instanceof ServiceError || err instanceof Error ? err.message : String(err)}`,
    );
    return 1;
  } finally {
    close();
  }
}

void main().then((code) => process.exit(code));
