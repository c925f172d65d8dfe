// Serves a UI build on the development origin the way the shell resolves its assets:
// "/x/" is "/x/index.html", and HTML goes out under the shell's content-security policy,
// so a page that needs an inline script or an undeclared origin fails here too.
import { createServer } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import { extname, join, normalize, resolve } from 'node:path'

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
  '.webp': 'image/webp',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.wav': 'audio/wav',
}

export function contentSecurityPolicy(serviceOrigin) {
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "media-src 'self' blob:",
    `connect-src 'self' ${serviceOrigin}`,
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'self'",
  ].join('; ')
}

async function isFile(path) {
  try {
    return (await stat(path)).isFile()
  } catch {
    return false
  }
}

/** Starts the server; resolves with { url, close }. */
export async function serveStatic({ root, port = 8743, serviceOrigin }) {
  const base = resolve(root)
  const server = createServer(async (req, res) => {
    let path
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname)
    } catch {
      res.writeHead(400).end()
      return
    }
    if (path.endsWith('/')) path += 'index.html'
    let file = normalize(join(base, path))
    if (!file.startsWith(base)) {
      res.writeHead(403).end()
      return
    }
    let status = 200
    if (!(await isFile(file))) {
      if (await isFile(join(file, 'index.html'))) file = join(file, 'index.html')
      else {
        status = 404
        file = join(base, '404.html')
      }
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream'
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' }
    let body = await readFile(file)
    if (type.startsWith('text/html')) {
      // The shell fills nonce placeholders per response; do the same.
      const nonce = Math.random().toString(36).slice(2)
      body = Buffer.from(body.toString('utf8').replaceAll('__ORVEX_STYLE_NONCE__', nonce))
      const policy = contentSecurityPolicy(serviceOrigin).replace(
        "style-src 'self' 'unsafe-inline'",
        body.includes(`nonce="${nonce}"`) ? `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'` : "style-src 'self' 'unsafe-inline'",
      )
      headers['Content-Security-Policy'] = policy
    }
    res.writeHead(status, headers).end(body)
  })
  await new Promise((ok, fail) => {
    server.once('error', fail)
    server.listen(port, '127.0.0.1', ok)
  })
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(() => done())),
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [root = 'dist', port = '8743', serviceOrigin = 'http://127.0.0.1:18780'] = process.argv.slice(2)
  const { url } = await serveStatic({ root, port: Number(port), serviceOrigin })
  console.log(`serving ${root} on ${url}`)
}
