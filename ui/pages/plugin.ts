import type { Plugin } from 'vite'
import { loadingScreenHtml, PLAYER_OPENING_MESSAGE, WORKER_OPENING_MESSAGE } from '../foundation/loading/markup.ts'
import { notFoundHtml, STYLE_NONCE_PLACEHOLDER } from './notFound.ts'
import { NOT_FOUND_FILES, workspacePages, type PageWorkspace } from './routes.ts'

// The two workspace templates Vite builds; their output is copied to every page path.
export const TEMPLATES: Record<PageWorkspace, string> = {
  user: 'player/index.html',
  worker: 'worker/index.html',
}

const OPENING_MESSAGE: Record<PageWorkspace, string> = {
  user: PLAYER_OPENING_MESSAGE,
  worker: WORKER_OPENING_MESSAGE,
}

const LOADING_SLOT = /<!--orvex:loading:(user|worker)-->/g

/** Writes the static pages: one per view, the root page and the not-found pages. */
export function staticPages(): Plugin {
  return {
    name: 'orvex-static-pages',
    enforce: 'post',
    // Development server: every page path answers with its workspace's template.
    configureServer(server) {
      server.middlewares.use((req, _res, next) => {
        const path = (req.url ?? '/').split('?')[0]
        if (req.method === 'GET' && (path === '/' || path.endsWith('/') || path.endsWith('/index.html'))) {
          const worker = path === '/worker/' || path.startsWith('/worker/')
          const user = path === '/' || path === '/index.html' || path.startsWith('/user/')
          if (worker || user) req.url = '/' + TEMPLATES[worker ? 'worker' : 'user']
        }
        next()
      })
    },
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        return html.replace(LOADING_SLOT, (_, workspace: PageWorkspace) => loadingScreenHtml(OPENING_MESSAGE[workspace]))
      },
    },
    generateBundle: {
      order: 'post',
      handler(_options, bundle) {
        const built: Partial<Record<PageWorkspace, string>> = {}
        const pageFiles = new Set(workspacePages().map((page) => page.file))
        for (const [workspace, template] of Object.entries(TEMPLATES) as Array<[PageWorkspace, string]>) {
          const output = bundle[template]
          if (!output || output.type !== 'asset') this.error(`page template ${template} was not built`)
          built[workspace] = String(output.source)
          // A template that sits where one of its pages goes ("worker/index.html") stays as that page.
          if (!pageFiles.has(template)) delete bundle[template]
        }
        for (const page of workspacePages()) {
          const html = built[page.workspace]!
          if (html.includes('<script>') || /<script(?![^>]*\bsrc=)[^>]*>/.test(html)) {
            this.error(`${page.file} would carry an inline script`)
          }
          if (!(page.file in bundle)) this.emitFile({ type: 'asset', fileName: page.file, source: html })
        }
        const notFound = notFoundHtml()
        if (!notFound.includes(STYLE_NONCE_PLACEHOLDER)) this.error('not-found page lost its nonce placeholder')
        for (const file of NOT_FOUND_FILES) this.emitFile({ type: 'asset', fileName: file, source: notFound })
      },
    },
  }
}
