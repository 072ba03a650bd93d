import { defineConfig } from 'vitest/config';

// End-to-end suites: real processes, a virtual display, real sockets. One file at a time.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['host/**/*.test.ts', 'browser/**/*.test.ts', 'render/**/*.test.ts', 'input/**/*.test.ts', 'realtime/**/*.test.ts', 'collab/**/*.test.ts', 'students/**/*.test.ts', 'media/**/*.test.ts', 'room/**/*.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 90_000,
    fileParallelism: false,
  },
});
