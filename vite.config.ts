import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { resolveSettings } from './scripts/settings.mjs';
import { shades } from './scripts/shades-plugin.ts';

// The same resolved settings feed the native shell's build, so the interface's
// addresses and the shell's security policy cannot drift apart.
const settings = resolveSettings();

export default defineConfig({
  plugins: [react(), shades()],
  define: {
    __API_BASE__: JSON.stringify(settings.apiBase),
    __APP_VERSION__: JSON.stringify(settings.version),
    __SITE_ROOT__: JSON.stringify(settings.siteRoot),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell embeds everything in dist/, so no source map goes there: the dev server
    // (`npm run dev`) has them for debugging.
    sourcemap: false,
    // The call screen (with the conference client, the board and the AI) is its own script,
    // fetched when a call opens; the welcome, sign-in and home screens load without it.
    // One style sheet, in the order the sources import it.
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
});
