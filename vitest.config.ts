import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { shades } from './scripts/shades-plugin.ts';

// Unit and component tests. Files that need a DOM say so with a
// `// @vitest-environment jsdom` line at the top; the rest run under Node.
export default defineConfig({
  plugins: [react(), shades()],
  define: {
    __API_BASE__: JSON.stringify('http://127.0.0.1:8787'),
    __APP_VERSION__: JSON.stringify('0.3.0'),
    __SITE_ROOT__: JSON.stringify('http://127.0.0.1:8787'),
  },
  test: {
    include: [
      'src/**/*.test.{ts,tsx}',
      'packages/**/*.test.{ts,tsx}',
      'services/**/*.test.ts',
      'scripts/**/*.test.ts',
    ],
    environment: 'node',
    setupFiles: ['./tests/setup.ts'],
    testTimeout: 20_000,
    hookTimeout: 60_000,
  },
});
