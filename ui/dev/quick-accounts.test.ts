// @vitest-environment node
import { createServer, type RequestListener, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterEach, describe, expect, it } from 'vitest'
import { quickAccountMiddleware, readPasswords } from './quick-accounts'

const servers: Server[] = []

async function listen(handler: RequestListener): Promise<string> {
  const server = createServer(handler)
  servers.push(server)
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}`
}

afterEach(async () => {
  await Promise.all(servers.splice(0).map((server) => new Promise((resolve) => server.close(resolve))))
})

const ACCOUNTS = [
  { username: 'player01', name: '测试玩家', role: 'user' },
  { username: 'worker01', name: '测试打手', role: 'worker' },
  { username: 'admin01', name: '运营管理员', role: 'admin' },
  { username: 'nopass', name: '无密码', role: 'user' },
]

function fakeSandbox(health: unknown = { sandbox: true }) {
  return listen((req, res) => {
    res.setHeader('Content-Type', 'application/json')
    if (req.url === '/api/health') res.end(JSON.stringify(health))
    else if (req.url === '/api/dev/accounts') res.end(JSON.stringify(ACCOUNTS))
    else res.writeHead(404).end('{}')
  })
}

async function devServer(serviceOrigin: string) {
  const middleware = quickAccountMiddleware({
    serviceOrigin,
    passwords: { player01: 'Player-2026', worker01: 'Worker-2026', admin01: 'Admin-2026' },
  })
  return listen((req, res) => void middleware(req, res, () => res.writeHead(418).end()))
}

const fill = (base: string, body: unknown, headers: Record<string, string> = { 'X-Orvex-Local-Shortcut': '1' }) =>
  fetch(`${base}/__orvex/quick-account`, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) })

describe('the quick-account middleware', () => {
  it('lists the sandbox player and worker accounts that have a password, and fills one', async () => {
    const base = await devServer(await fakeSandbox())
    const list = await fetch(`${base}/__orvex/quick-accounts`)
    expect(list.status).toBe(200)
    expect(list.headers.get('cache-control')).toBe('no-store')
    expect(await list.json()).toEqual({
      accounts: [
        { id: 'player01', name: '测试玩家', username: 'player01' },
        { id: 'worker01', name: '测试打手', username: 'worker01' },
      ],
    })
    const filled = await fill(base, { id: 'worker01' })
    expect(await filled.json()).toEqual({ username: 'worker01', password: 'Worker-2026' })
  })

  it.each([
    ['without the shortcut header', { id: 'player01' }, {}, 403],
    ['for an account that is not listed', { id: 'admin01' }, undefined, 404],
    ['for a body that is not JSON', undefined, undefined, 400],
  ])('refuses a fill %s', async (_, body, headers, status) => {
    const base = await devServer(await fakeSandbox())
    const response = body === undefined
      ? await fetch(`${base}/__orvex/quick-account`, { method: 'POST', headers: { 'X-Orvex-Local-Shortcut': '1' }, body: '{' })
      : await fill(base, body, headers)
    expect(response.status).toBe(status)
  })

  it('answers the shell origin with CORS and refuses other origins', async () => {
    const base = await devServer(await fakeSandbox())
    const preflight = await fetch(`${base}/__orvex/quick-account`, { method: 'OPTIONS', headers: { Origin: 'orvex://localhost' } })
    expect(preflight.status).toBe(204)
    expect(preflight.headers.get('access-control-allow-origin')).toBe('orvex://localhost')
    expect(preflight.headers.get('access-control-allow-headers')).toContain('X-Orvex-Local-Shortcut')
    const foreign = await fetch(`${base}/__orvex/quick-accounts`, { headers: { Origin: 'http://evil.example' } })
    expect(foreign.status).toBe(403)
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull()
  })

  it.each([
    ['a service that is not a sandbox', async () => fakeSandbox({ sandbox: false }), 404],
    ['a service that is not on this machine', async () => 'http://example.com', 404],
    ['no sandbox listening', async () => 'http://127.0.0.1:9', 502],
  ])('lists nothing for %s', async (_, origin, status) => {
    const base = await devServer(await origin())
    expect((await fetch(`${base}/__orvex/quick-accounts`)).status).toBe(status)
    expect((await fill(base, { id: 'player01' })).status).toBe(status)
  })

  it('passes other paths on, and the default password file covers the seeded player', async () => {
    const base = await devServer(await fakeSandbox())
    expect((await fetch(`${base}/user/`)).status).toBe(418)
    expect(readPasswords().player01).toBeTypeOf('string')
  })
})
