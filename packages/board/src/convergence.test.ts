import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { startBoardServer, type TestBoardServer } from '../testing/server.ts';
import { rng } from '../testing/random.ts';
import { sleep, until } from '../testing/wait.ts';
import { LOCAL, openBoard, type BoardSession } from './connection.ts';
import { clearPage, erasableOf, readStrokes, strokesOf, textsOf } from './model.ts';

let server: TestBoardServer;
beforeAll(async () => {
  server = await startBoardServer();
});
afterAll(async () => {
  await server.stop();
});

interface Screen {
  name: string;
  session: BoardSession;
  online: boolean;
  /** Stroke id -> this screen's clock once it was committed. */
  committed: Map<string, number>;
}

const clockOf = (doc: Y.Doc, client: number): number =>
  Y.decodeStateVector(Y.encodeStateVector(doc)).get(client) ?? 0;
const contentOf = (doc: Y.Doc) => JSON.stringify(erasableOf(doc).map((a) => a.toJSON()));

describe('three screens drawing through drops and a server restart', () => {
  it.each([{ start: 7 }, { start: 2024 }])(
    'end with equal documents and no committed stroke lost (rng start $start)',
    async ({ start }) => {
      const random = rng(start);
      const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)] as T;
      const document = `converge-${start}`;
      const screens: Screen[] = ['a', 'b', 'c'].map((name) => ({
        name,
        session: openBoard({
          url: server.url,
          document,
          ticket: server.issue('host'),
          refreshTicket: () => Promise.resolve(server.issue('host')),
        }),
        online: true,
        committed: new Map(),
      }));
      // Strokes that a clear or an undo took away on the screen where it ran.
      const removed = new Set<string>();
      const ids = (doc: Y.Doc) => new Set(readStrokes(doc).map((st) => st.by));
      const removing = (doc: Y.Doc, op: () => void) => {
        const before = ids(doc);
        op();
        const after = ids(doc);
        for (const id of before) if (!after.has(id)) removed.add(id);
      };
      try {
        await until('all live', () => screens.every((s) => s.session.state.link === 'live'));
        const steps = 70;
        const restartAt = 30 + Math.floor(random() * 20);
        for (let step = 0; step < steps; step++) {
          if (step === restartAt) await server.restart();
          const s = pick(screens);
          const doc = s.session.state.doc;
          const roll = random();
          const page = Math.floor(random() * 3);
          if (roll < 0.5) {
            const id = `${s.name}-${step}`;
            const points = Array.from({ length: 2 + 2 * Math.floor(random() * 8) }, () => random());
            doc.transact(() => {
              strokesOf(doc).push([
                { by: id, page, color: pick(['ink', 'mark']), width: 0.0025, points },
              ]);
            }, LOCAL);
            s.committed.set(id, clockOf(doc, doc.clientID));
          } else if (roll < 0.65) {
            doc.transact(() => {
              textsOf(doc).push([
                {
                  by: s.name,
                  page,
                  color: 'good',
                  x: random(),
                  y: random(),
                  size: 0.034,
                  text: `t${step}`,
                },
              ]);
            }, LOCAL);
          } else if (roll < 0.72) {
            removing(doc, () => clearPage(doc, page, LOCAL));
          } else if (roll < 0.8) {
            removing(doc, () => s.session.state.undo.undo());
          } else {
            const socket = s.session.provider.configuration.websocketProvider;
            if (s.online) socket.disconnect();
            else void socket.connect();
            s.online = !s.online;
          }
          await sleep(5 + Math.floor(random() * 25));
        }
        for (const s of screens) {
          if (!s.online) void s.session.provider.configuration.websocketProvider.connect();
        }
        await until(
          'documents equal',
          () => {
            const [first, ...rest] = screens.map((s) => s.session.state.doc);
            const want = contentOf(first as Y.Doc);
            const sv = Y.encodeStateVector(first as Y.Doc).join();
            return rest.every((d) => contentOf(d) === want && Y.encodeStateVector(d).join() === sv);
          },
          30_000,
          50,
        );
        const finalIds = new Set(readStrokes(screens[0]!.session.state.doc).map((s) => s.by));
        for (const s of screens) {
          for (const [id, clock] of s.committed) {
            // Every committed stroke reached every screen...
            for (const other of screens) {
              expect(
                clockOf(other.session.state.doc, s.session.state.doc.clientID),
              ).toBeGreaterThanOrEqual(clock);
            }
            // ...and is still there unless a clear or an undo took it.
            if (!removed.has(id)) expect(finalIds.has(id), id).toBe(true);
          }
        }
      } finally {
        for (const s of screens) s.session.close();
      }
    },
    60_000,
  );
});
