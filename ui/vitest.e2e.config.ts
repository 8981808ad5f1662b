import { defineConfig } from 'vitest/config';

// The browser suite: Debian's Chromium against the built page (run `npm run build` first).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
