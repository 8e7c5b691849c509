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
    sourcemap: true,
    // One script and one style sheet: the shell embeds exactly these.
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: { output: { codeSplitting: false } },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
});
