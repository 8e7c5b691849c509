import { defineConfig } from 'vitest/config';

// End-to-end tests drive real processes (Chromium, the local stack, the shell),
// so they run one file at a time on this two-core machine.
export default defineConfig({
  test: {
    include: ['**/*.e2e.ts'],
    exclude: ['node_modules/**', '.cache/**', 'dist/**'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
  },
});
