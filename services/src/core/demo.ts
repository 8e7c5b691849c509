import { imagesOf, textsOf, type BoardImage, type BoardText } from '@corvane/board/model';
import * as Y from 'yjs';
import type { AccountRow, Store } from './store.ts';
import { dayBounds } from './time.ts';
import { PICTURE_PATH } from '../room/pictures.ts';

/** Demo data a newcomer can use at once: printed by the stack when it starts. */
export const DEMO_PASSWORD = 'corvane-demo';

export interface DemoAccount {
  email: string;
  password: string;
  name: string;
  plan: string;
  ai: boolean;
}

export const DEMO_ACCOUNTS: readonly (DemoAccount & {
  locale: string;
  workspace: string;
  minutesCap: number;
  callMinutes: number;
})[] = [
  {
    email: 'maya@corvane.test',
    password: DEMO_PASSWORD,
    name: 'Maya Okafor',
    plan: 'pro',
    ai: true,
    locale: 'en',
    workspace: 'Okafor Design',
    minutesCap: 6000,
    callMinutes: 240,
  },
  {
    email: 'jonas@corvane.test',
    password: DEMO_PASSWORD,
    name: 'Jonas Weber',
    plan: 'free',
    ai: false,
    locale: 'de',
    workspace: 'Weber Studio',
    minutesCap: 300,
    callMinutes: 40,
  },
];

const COMPANY = { name: 'Brightwater Labs', screens: 100, minutesPerScreen: 1200 };

const ROOMS = [
  { name: 'Atlas', address: 'Floor 3, East wing', timezone: 'Europe/London', locale: 'en' },
  { name: 'Boğaziçi', address: 'Kat 2, Levent', timezone: 'Europe/Istanbul', locale: 'tr' },
  { name: 'Spree', address: 'Etage 4, Friedrichshain', timezone: 'Europe/Berlin', locale: 'de' },
  { name: 'Pacific', address: '', timezone: 'America/Los_Angeles', locale: 'en' },
] as const;

/** Planned meetings of each room: minutes from now (clamped into today), title, length. */
const PLAN: { offsetMin: number | null; title: string; minutes: number; live?: boolean }[] = [
  { offsetMin: -10, title: 'Weekly planning', minutes: 60, live: true },
  { offsetMin: 120, title: 'Design review', minutes: 45 },
  { offsetMin: null, title: 'Drop-in room', minutes: 60 },
];

const HOUR = 3_600_000;

/** A planned start today in the room's zone, near `offsetMin` from now. */
function todayAt(timezone: string, now: number, offsetMin: number): number {
  const [from, to] = dayBounds(timezone, now);
  const want = now + offsetMin * 60_000;
  return Math.min(Math.max(want, from + 30 * 60_000), to - HOUR);
}

/** What the live demo meeting's board shows: a heading, an agenda and two pictures. */
const DEMO_TEXTS: readonly BoardText[] = [
  { by: 'demo', page: 0, color: 'ink', x: 0.05, y: 0.06, size: 0.055, text: 'Weekly planning' },
  {
    by: 'demo',
    page: 0,
    color: 'soft',
    x: 0.05,
    y: 0.15,
    size: 0.034,
    text: 'New office layout\nQuarterly numbers',
  },
];

const DEMO_IMAGES: readonly BoardImage[] = [
  {
    by: 'demo',
    page: 0,
    x: 0.05,
    y: 0.3,
    w: 0.42,
    h: 0.5,
    src: `${PICTURE_PATH}floor-plan.png`,
    alt: 'Floor plan of the third floor',
  },
  {
    by: 'demo',
    page: 0,
    x: 0.53,
    y: 0.3,
    w: 0.42,
    h: 0.5,
    src: `${PICTURE_PATH}quarterly-chart.png`,
    alt: 'Bar chart of four quarters',
  },
];

function demoBoard(): Uint8Array {
  const doc = new Y.Doc();
  doc.transact(() => {
    textsOf(doc).push(DEMO_TEXTS.map((t) => ({ ...t })));
    imagesOf(doc).push(DEMO_IMAGES.map((i) => ({ ...i })));
  });
  const update = Y.encodeStateAsUpdate(doc);
  doc.destroy();
  return update;
}

function liveFields(now: number, minutes: number) {
  return {
    startsAt: now - 10 * 60_000,
    startedAt: now - 10 * 60_000,
    endsAt: now + (minutes - 10) * 60_000,
  };
}

/** Fills an empty data folder with the demo company, rooms, accounts and meetings. */
export async function ensureDemoData(store: Store, now: number): Promise<void> {
  if (store.getSetting('demo_data')) {
    refreshDemoMeetings(store, now);
    return;
  }
  const accounts: AccountRow[] = [];
  for (const a of DEMO_ACCOUNTS) {
    accounts.push(
      await store.createAccount({
        email: a.email,
        password: a.password,
        name: a.name,
        locale: a.locale,
        workspace: a.workspace,
        plan: a.plan,
        ai: a.ai ? 1 : 0,
        minutes_cap: a.minutesCap,
        call_minutes: a.callMinutes,
      }),
    );
  }
  store.transaction(() => {
    const company = store.createCompany({
      name: COMPANY.name,
      screens_limit: COMPANY.screens,
      minutes_per_screen: COMPANY.minutesPerScreen,
    });
    for (const r of ROOMS) {
      const room = store.createRoom({ company_id: company.id, ...r });
      for (const p of PLAN) {
        const live = p.live ? liveFields(now, p.minutes) : null;
        const m = store.insertMeeting({
          title: p.title,
          roomId: room.id,
          accountId: null,
          startsAt: live
            ? live.startsAt
            : p.offsetMin === null
              ? null
              : todayAt(r.timezone, now, p.offsetMin),
          durationMin: p.minutes,
          state: live ? 'live' : 'scheduled',
          startedAt: live?.startedAt ?? null,
          endsAt: live?.endsAt ?? null,
          demo: true,
          now,
        });
        if (live) store.saveDocument(m.id, demoBoard(), now);
      }
    }
    for (const [i, a] of accounts.entries()) {
      store.insertMeeting({
        title: i === 0 ? 'Client check-in' : 'Portfolio chat',
        roomId: null,
        accountId: a.id,
        startsAt: now + (i + 1) * HOUR,
        durationMin: a.call_minutes,
        state: 'scheduled',
        demo: true,
        now,
      });
      store.insertMeeting({
        title: 'Open office hours',
        roomId: null,
        accountId: a.id,
        startsAt: null,
        durationMin: a.call_minutes,
        state: 'scheduled',
        demo: true,
        now,
      });
    }
    store.setSetting('demo_data', '1');
  });
}

/**
 * Keeps the demo meetings about today on a later start: planned ones move to
 * today, and each room's live demo meeting is running again once the former one ended.
 */
export function refreshDemoMeetings(store: Store, now: number): void {
  const demo = store.demoMeetings();
  store.transaction(() => {
    for (const room of store.rooms()) {
      const mine = demo.filter((m) => m.room_id === room.id);
      const [from, to] = dayBounds(room.timezone, now);
      for (const m of mine) {
        if (
          m.state === 'scheduled' &&
          m.starts_at !== null &&
          (m.starts_at < from || m.starts_at >= to)
        ) {
          const offset = (((m.starts_at - from) % 86_400_000) + 86_400_000) % 86_400_000;
          store.reschedule(m, from + offset);
        }
      }
      const live = PLAN.find((p) => p.live)!;
      const running = mine.some(
        (m) => m.title === live.title && m.state !== 'ended' && (m.ends_at ?? Infinity) > now,
      );
      if (!running) {
        const f = liveFields(now, live.minutes);
        const m = store.insertMeeting({
          title: live.title,
          roomId: room.id,
          accountId: null,
          startsAt: f.startsAt,
          durationMin: live.minutes,
          state: 'live',
          startedAt: f.startedAt,
          endsAt: f.endsAt,
          demo: true,
          now,
        });
        store.saveDocument(m.id, demoBoard(), now);
      }
    }
  });
}
