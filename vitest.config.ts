import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['app/src/**/*.test.{ts,tsx}', 'packages/*/src/**/*.test.{ts,tsx}'],
    environment: 'happy-dom',
    globalSetup: ['./scripts/vitest-global-setup.mjs'],
  },
});
