// Resolves the build settings that the shell and the interface share, so the
// two can never disagree on an address. The preset comes from CORVANE_PRESET
// ("local" unless told otherwise); every service address may be overridden by
// its own variable, and the release preset requires all of them.
//
//   node scripts/settings.mjs            prints the resolved settings as JSON
//   import { resolveSettings } from ...  used by vite.config.ts
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const FILE = fileURLToPath(new URL('../config/settings.json', import.meta.url));

const OVERRIDES = {
  apiBase: 'CORVANE_API_BASE',
  siteRoot: 'CORVANE_SITE_ROOT',
  boardOrigin: 'CORVANE_BOARD_ORIGIN',
  conferenceOrigins: 'CORVANE_CONFERENCE_ORIGINS',
  speechOrigins: 'CORVANE_SPEECH_ORIGINS',
};

function listOf(text) {
  return text
    .split(/[\s,]+/)
    .map((s) => s.trim())
    .filter(Boolean);
}

export function resolveSettings(env = process.env) {
  const all = JSON.parse(readFileSync(FILE, 'utf8'));
  const presetName = env.CORVANE_PRESET || 'local';
  const preset = all.presets[presetName];
  if (!preset) throw new Error(`unknown build preset "${presetName}"`);
  const out = {
    preset: presetName,
    productName: all.productName,
    version: all.version,
    appId: all.appId,
    shellOrigin: all.shellOrigin,
    ...preset,
  };
  for (const [key, name] of Object.entries(OVERRIDES)) {
    const value = env[name];
    if (value === undefined || value === '') continue;
    out[key] = Array.isArray(preset[key]) ? listOf(value) : value.trim();
  }
  const missing = Object.keys(OVERRIDES).filter((k) =>
    Array.isArray(out[k]) ? out[k].length === 0 : !out[k],
  );
  if (missing.length > 0) {
    throw new Error(
      `build preset "${presetName}" needs ${missing.map((k) => OVERRIDES[k]).join(', ')}`,
    );
  }
  // One trailing "/" is never part of an origin or base address.
  for (const k of ['apiBase', 'siteRoot', 'boardOrigin']) out[k] = out[k].replace(/\/$/, '');
  return out;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  try {
    process.stdout.write(JSON.stringify(resolveSettings(), null, 2) + '\n');
  } catch (err) {
    process.stderr.write(`settings: ${err.message}\n`);
    process.exit(1);
  }
}
