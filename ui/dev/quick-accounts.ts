import { readFileSync } from 'node:fs'
import type { IncomingMessage, ServerResponse } from 'node:http'
import { fileURLToPath } from 'node:url'
import type { Plugin } from 'vite'

// The quick-account service of a developer machine, served by the development server only:
// it lists the local sandbox's test accounts and hands out their (public) sandbox passwords,
// which come from a file so that no password lives in code.

export interface QuickAccountOptions {
  /** The backend the UI talks to; only a loopback sandbox is asked for accounts. */
  serviceOrigin: string
  /** username → password of the sandbox's test accounts. */
  passwords: Record<string, string>
}

interface TestAccount {
  username: string
  name: string
  role: string
}

const DEFAULT_PASSWORDS_FILE = fileURLToPath(new URL('./sandbox-accounts.json', import.meta.url))
const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]'])
// The shell's embedded origin asks from another origin; the page on this server from its own.
const SHELL_ORIGINS = new Set(['orvex://localhost', 'http://orvex.localhost', 'https://orvex.localhost'])
const PLAYER_ROLES = new Set(['user', 'worker'])
const MAX_BODY = 4096

/** Reads username → password pairs; ORVEX_QUICK_ACCOUNTS names another file. */
export function readPasswords(file = process.env.ORVEX_QUICK_ACCOUNTS || DEFAULT_PASSWORDS_FILE): Record<string, string> {
  const parsed: unknown = JSON.parse(readFileSync(file, 'utf8'))
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error(`${file}: expected an object`)
  return Object.fromEntries(Object.entries(parsed).filter((entry): entry is [string, string] => typeof entry[1] === 'string'))
}

function isLoopback(origin: string): boolean {
  try {
    return LOOPBACK.has(new URL(origin).hostname)
  } catch {
    return false
  }
}

async function sandboxAccounts(serviceOrigin: string): Promise<TestAccount[]> {
  const signal = AbortSignal.timeout(5_000)
  const health = await fetch(`${serviceOrigin}/api/health`, { signal })
  const report = (await health.json().catch(() => null)) as { sandbox?: unknown } | null
  if (!health.ok || report?.sandbox !== true) return []
  const response = await fetch(`${serviceOrigin}/api/dev/accounts`, { signal })
  if (!response.ok) throw new Error(`accounts answered ${response.status}`)
  const list: unknown = await response.json()
  if (!Array.isArray(list)) throw new Error('accounts answer is not a list')
  return list.filter((entry): entry is TestAccount =>
    typeof entry?.username === 'string' && typeof entry?.name === 'string' && typeof entry?.role === 'string')
}

function send(res: ServerResponse, status: number, body?: unknown) {
  res.statusCode = status
  res.setHeader('Cache-Control', 'no-store')
  if (body === undefined) {
    res.end()
    return
  }
  res.setHeader('Content-Type', 'application/json; charset=utf-8')
  res.end(JSON.stringify(body))
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = ''
    req.setEncoding('utf8')
    req.on('data', (chunk: string) => {
      text += chunk
      if (text.length > MAX_BODY) {
        reject(new Error('body too large'))
        req.destroy()
      }
    })
    req.on('end', () => resolve(text))
    req.on('error', reject)
  })
}

/** The middleware behind "/__orvex/quick-accounts" and "/__orvex/quick-account". */
export function quickAccountMiddleware(options: QuickAccountOptions) {
  const available = (accounts: TestAccount[]) =>
    accounts.filter((account) => PLAYER_ROLES.has(account.role) && Object.hasOwn(options.passwords, account.username))

  return async (req: IncomingMessage, res: ServerResponse, next: (error?: unknown) => void) => {
    const path = (req.url ?? '').split('?')[0]
    if (path !== '/__orvex/quick-accounts' && path !== '/__orvex/quick-account') return next()

    const origin = req.headers.origin
    if (origin !== undefined) {
      if (!SHELL_ORIGINS.has(origin) && origin !== `http://${req.headers.host ?? ''}`) return send(res, 403)
      res.setHeader('Access-Control-Allow-Origin', origin)
      res.setHeader('Vary', 'Origin')
    }
    if (req.method === 'OPTIONS') {
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST')
      res.setHeader('Access-Control-Allow-Headers', 'Content-Type, X-Orvex-Local-Shortcut')
      return send(res, 204)
    }
    if (!isLoopback(options.serviceOrigin)) return send(res, 404)

    try {
      if (path === '/__orvex/quick-accounts') {
        if (req.method !== 'GET') return send(res, 405)
        const accounts = available(await sandboxAccounts(options.serviceOrigin))
        if (accounts.length === 0) return send(res, 404)
        return send(res, 200, { accounts: accounts.map(({ username, name }) => ({ id: username, name, username })) })
      }
      if (req.method !== 'POST') return send(res, 405)
      // A plain form or a page elsewhere cannot set this header without asking first.
      if (req.headers['x-orvex-local-shortcut'] !== '1') return send(res, 403)
      let id: unknown
      try {
        id = (JSON.parse(await readBody(req)) as { id?: unknown } | null)?.id
      } catch {
        return send(res, 400)
      }
      const account = available(await sandboxAccounts(options.serviceOrigin)).find((candidate) => candidate.username === id)
      if (!account) return send(res, 404)
      return send(res, 200, { username: account.username, password: options.passwords[account.username] })
    } catch {
      // The sandbox is not running or answered nonsense.
      return send(res, 502)
    }
  }
}

/** Development server only (`apply: 'serve'`): nothing of this reaches a build. */
export function quickAccounts(): Plugin {
  let serviceOrigin = 'http://127.0.0.1:8780'
  return {
    name: 'orvex-quick-accounts',
    apply: 'serve',
    configResolved(config) {
      const configured = String(config.env.VITE_ORVEX_SERVICE_ORIGIN ?? '').trim().replace(/\/+$/, '')
      if (configured) serviceOrigin = configured
    },
    configureServer(server) {
      server.middlewares.use(quickAccountMiddleware({ serviceOrigin, passwords: readPasswords() }))
    },
  }
}
