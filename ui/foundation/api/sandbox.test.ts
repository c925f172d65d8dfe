import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeService } from '../../test/fakeService'

afterEach(() => {
  vi.unstubAllEnvs()
  vi.resetModules()
})

async function loadWithOrigin(origin: string) {
  vi.stubEnv('VITE_ORVEX_SERVICE_ORIGIN', origin)
  vi.resetModules()
  return import('./sandbox')
}

describe('listSandboxAccounts', () => {
  it('makes no request at all when the service is not on this machine', async () => {
    const { listSandboxAccounts, isLocalBackend } = await loadWithOrigin('https://api.example.com')
    const { fetchMock } = fakeService(() => ({ body: { sandbox: true } }))
    expect(isLocalBackend()).toBe(false)
    expect(await listSandboxAccounts()).toEqual([])
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it.each([
    [true, 2],
    ['true', 0],
    [false, 0],
  ])('with health sandbox %j it lists %i accounts', async (sandbox, count) => {
    const { listSandboxAccounts } = await loadWithOrigin('http://127.0.0.1:18780')
    const { seen } = fakeService((request) =>
      request.url.endsWith('/api/health')
        ? { body: { sandbox } }
        : {
            body: [
              { username: 'player1', name: '玩家一', role: 'user' },
              { username: 'worker1', name: '打手一', role: 'worker' },
            ],
          },
    )
    expect(await listSandboxAccounts()).toHaveLength(count)
    expect(seen.map((r) => new URL(r.url).pathname)).toEqual(count ? ['/api/health', '/api/dev/accounts'] : ['/api/health'])
  })

  it.each([
    ['http://localhost:8780', true],
    ['http://[::1]:8780', true],
    ['http://10.0.0.2:8780', false],
  ])('service %s is local: %s', async (origin, local) => {
    const { isLocalBackend } = await loadWithOrigin(origin)
    expect(isLocalBackend()).toBe(local)
  })
})
