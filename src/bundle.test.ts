// What the built interface holds and what the first screens load: the entry script and the
// scripts it imports before anything else runs. The call wall (conference client, board, AI) must
// stay out of that set and arrive as its own file when a call opens; the shell embeds every file
// of the build, so no source map may be among them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build, type Rolldown } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const ROOT = resolve(import.meta.dirname, '..');
const work = mkdtempSync(join(tmpdir(), 'corvane-bundle-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

type Output = Rolldown.OutputChunk | Rolldown.OutputAsset;
let files: Output[] = [];

const chunks = () => files.filter((f): f is Rolldown.OutputChunk => f.type === 'chunk');

/** The scripts loaded before the first screen: the entry and what it imports, statically. */
function startScripts(): Rolldown.OutputChunk[] {
  const byName = new Map(chunks().map((c) => [c.fileName, c]));
  const seen = new Map<string, Rolldown.OutputChunk>();
  const visit = (c: Rolldown.OutputChunk) => {
    if (seen.has(c.fileName)) return;
    seen.set(c.fileName, c);
    for (const name of c.imports) visit(byName.get(name)!);
  };
  for (const c of chunks()) if (c.isEntry) visit(c);
  return [...seen.values()];
}

// Scripts only: the one style sheet holds every screen's rules, in their order of old.
const modulesOf = (cs: Rolldown.OutputChunk[]) =>
  cs.flatMap((c) => c.moduleIds).filter((id) => !id.endsWith('.css'));

beforeAll(async () => {
  const out = await build({
    configFile: resolve(ROOT, 'vite.config.ts'),
    root: ROOT,
    logLevel: 'silent',
    build: { outDir: join(work, 'dist'), emptyOutDir: true },
  });
  files = (Array.isArray(out) ? out : [out]).flatMap((o) => ('output' in o ? o.output : []));
}, 60_000);

describe('the built interface', () => {
  it('loads the first screens without the call wall', () => {
    const start = modulesOf(startScripts());
    expect(start.some((id) => id.endsWith('/src/screens/Room.tsx'))).toBe(true);
    expect(start.some((id) => id.endsWith('/src/screens/Welcome.tsx'))).toBe(true);
    const callWall = [
      /\/node_modules\/livekit-client\//,
      /\/node_modules\/yjs\//,
      /\/node_modules\/@hocuspocus\//,
      /\/node_modules\/qrcode\//,
      /\/src\/ai\//,
      /\/src\/screens\/Call\.tsx$/,
      /\/src\/call\/(?!patience\.ts$)/,
      // The board's labels are texts of the screens; everything else of the board waits.
      /\/packages\/board\/src\/(?!labels\.ts$)/,
    ];
    expect(start.filter((id) => callWall.some((re) => re.test(id)))).toEqual([]);
  });

  it('fetches the call wall as its own script when a call opens', () => {
    const start = new Set(startScripts().map((c) => c.fileName));
    const later = chunks().filter((c) => !start.has(c.fileName));
    const call = later.find((c) => c.moduleIds.some((id) => id.endsWith('/src/screens/Call.tsx')));
    expect(call?.isDynamicEntry).toBe(true);
    const held = modulesOf(later);
    for (const piece of [
      '/node_modules/livekit-client/',
      '/packages/board/src/canvas/',
      '/src/ai/',
    ]) {
      expect(held.some((id) => id.includes(piece))).toBe(true);
    }
  });

  it('holds no source map, and no style sheet but the one the page links', () => {
    const names = files.map((f) => f.fileName);
    expect(names.filter((n) => n.endsWith('.map'))).toEqual([]);
    expect(chunks().every((c) => c.map === null && !c.code.includes('sourceMappingURL'))).toBe(
      true,
    );
    const sheets = names.filter((n) => n.endsWith('.css'));
    expect(sheets).toHaveLength(1);
    const page = files.find((f) => f.fileName === 'index.html') as Rolldown.OutputAsset;
    expect(String(page.source)).toContain(`href="/${sheets[0]}"`);
  });

  it('is embedded in the shell file by file, a source map left in the folder excepted', () => {
    const dist = join(work, 'dist');
    writeFileSync(join(dist, 'assets', 'left-over.js.map'), '{}');
    execFileSync(process.execPath, [
      resolve(ROOT, 'shell/tools/embed-assets.mjs'),
      dist,
      join(work, 'embedded'),
    ]);
    const table = readFileSync(join(work, 'embedded', 'assets.cpp'), 'utf8');
    const embedded = [...table.matchAll(/^ {4}\{"([^"]+)", reinterpret_cast/gm)].map((m) => m[1]);
    expect(embedded.sort()).toEqual(files.map((f) => f.fileName).sort());
  });
});
