import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import { staticPages, TEMPLATES } from './pages/plugin.ts'
import { quickAccounts } from './dev/quick-accounts.ts'

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url))

// VITE_ORVEX_SERVICE_ORIGIN and VITE_ORVEX_VERSION come from the environment (the shell's
// CMake sets them); the code falls back to the sandbox origin and the current version.
export default defineConfig({
  root: here('.'),
  base: '/',
  publicDir: here('public'),
  plugins: [react(), staticPages(), quickAccounts()],
  build: {
    outDir: here('dist'),
    emptyOutDir: true,
    // Scripts and styles go apart from the images under /assets/.
    assetsDir: 'static',
    modulePreload: { polyfill: false },
    target: 'es2022',
    sourcemap: false,
    rollupOptions: {
      input: {
        player: here(TEMPLATES.user),
        worker: here(TEMPLATES.worker),
      },
      output: {
        // React is shared by both workspaces' first load; name its chunk after it.
        codeSplitting: {
          groups: [
            { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            // What the page entry needs before its first paint, apart from 'boot' so that the
            // entry loads no React: the start-up code and the loading screen's style sheets.
            { name: 'startup', test: /foundation[\\/](startup[\\/]|theme[\\/]base\.css|loading[\\/]loading\.css)/ },
            { name: 'boot', test: /foundation[\\/](loading|api|native|theme)[\\/]/ },
          ],
        },
      },
    },
  },
})
