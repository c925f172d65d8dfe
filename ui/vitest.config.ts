import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'

// Unit and component tests: jsdom against a fake service. Browser journeys live in
// vitest.e2e.config.ts and run only through scripts/test-e2e.sh.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', 'dist-*/**', 'e2e/**'],
    setupFiles: ['./test/setup.ts'],
    restoreMocks: true,
    unstubGlobals: true,
  },
})
