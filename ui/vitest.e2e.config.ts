import { defineConfig } from 'vitest/config'

// Browser journeys against the built UI and a real sandbox. One file at a time: every file
// starts its own sandbox on the same port. Run through scripts/test-e2e.sh.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    fileParallelism: false,
    maxWorkers: 1,
    globalSetup: ['./e2e/support/global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
})
