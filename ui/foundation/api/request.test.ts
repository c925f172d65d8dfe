import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeService, lostConnection, recordEvents } from '../../test/fakeService'
import { apiRequest, ApiError, DEFAULT_TIMEOUT_MS, fetchFileUrl, pendingWrites, REFUSED_ADDRESS_MESSAGE, serviceOrigin, sessionToken, setSessionToken, UI_EVENTS } from './index'

const ALL_EVENTS = [UI_EVENTS.expired, UI_EVENTS.identity, UI_EVENTS.windowsUpdateRequired, UI_EVENTS.writes]

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise
  } catch (error) {
    return error as ApiError
  }
  throw new Error('request did not fail')
}

beforeEach(() => {
  history.replaceState(null, '', '/user/hall/')
})

afterEach(() => {
  history.replaceState(null, '', '/')
})

describe('apiRequest answers', () => {
  it('gives the parsed body, and null for an empty or non-JSON success body', async () => {
    const bodies: Array<{ text: string }> = [{ text: '{"a":1}' }, { text: '' }, { text: 'OK' }]
    fakeService(() => bodies.shift()!)
    expect(await apiRequest('/api/orders')).toEqual({ a: 1 })
    expect(await apiRequest('/api/orders')).toBeNull()
    expect(await apiRequest('/api/orders')).toBeNull()
  })

  it.each([
    ['a text detail', { detail: '余额不足' }, '余额不足'],
    ['a list of two msg texts', { detail: [{ msg: '手机号格式错误' }, { msg: '密码太短' }] }, '手机号格式错误，密码太短'],
    ['a list without msg', { detail: [{ loc: ['body'] }, {}] }, '服务暂不可用，请稍后重试'],
    ['an object with a message', { detail: { message: '订单状态已变化', code: 'stale' } }, '订单状态已变化'],
    ['an object without a message', { detail: { code: 'x' } }, '服务暂不可用，请稍后重试'],
    ['an empty text', { detail: '' }, '服务暂不可用，请稍后重试'],
    ['no detail', { error: 'x' }, '服务暂不可用，请稍后重试'],
  ])('message from %s', async (_case, body, message) => {
    fakeService(() => ({ status: 400, body }))
    const error = await failure(apiRequest('/api/orders'))
    expect(error).toBeInstanceOf(ApiError)
    expect(error.message).toBe(message)
    expect(error.status).toBe(400)
  })

  it('a body that is not JSON gives the default message', async () => {
    fakeService(() => ({ status: 502, text: '<html>Bad gateway</html>' }))
    const error = await failure(apiRequest('/api/orders'))
    expect(error).toMatchObject({ message: '服务暂不可用，请稍后重试', status: 502 })
  })

  const longId = 'A'.repeat(64)
  it.each([
    ['daily_package_order_pending', longId, longId],
    ['first_order_discount_pending', 'ord_1-x', 'ord_1-x'],
    ['daily_package_order_pending', 'A'.repeat(65), undefined],
    ['daily_package_order_pending', 'ord 1', undefined],
    ['daily_package_order_pending', 'ord/1', undefined],
    ['other_code', 'ord1', undefined],
  ])('code %s with orderId %s attaches %s', async (code, orderId, expected) => {
    fakeService(() => ({ status: 409, body: { detail: { message: '有未支付订单', code, orderId } } }))
    const error = await failure(apiRequest('/api/orders', { method: 'POST', body: {} }))
    expect(error.code).toBe(code)
    expect(error.orderId).toBe(expected)
    expect('orderId' in error).toBe(expected !== undefined)
  })

  it('attaches no code when detail is text', async () => {
    fakeService(() => ({ status: 400, body: { detail: 'x' } }))
    expect('code' in (await failure(apiRequest('/api/orders')))).toBe(false)
  })
})

describe('apiRequest events', () => {
  it.each([
    ['401 to the still-current token', 'tok-1', undefined, true],
    ['401 without a token (a login)', undefined, undefined, false],
    ['401 after a new token was stored', 'tok-1', 'tok-2', false],
  ])('%s', async (_case, sentToken, replacedBy, expires) => {
    if (sentToken) setSessionToken(sentToken)
    fakeService(() => {
      if (replacedBy) setSessionToken(replacedBy)
      return { status: 401, body: { detail: '登录已过期' } }
    })
    const events = recordEvents(...ALL_EVENTS)
    const error = await failure(apiRequest('/api/auth/login', { method: 'POST', body: {} }))
    expect(error.status).toBe(401)
    expect(events.counts[UI_EVENTS.expired]).toBe(expires ? 1 : 0)
    expect(sessionToken()).toBe(expires ? undefined : (replacedBy ?? sentToken))
    events.stop()
  })

  it.each([
    ['409 with a text about the switch', 409, { detail: '身份已切换，请刷新' }, UI_EVENTS.identity, 1],
    ['409 with an object, even with the same text', 409, { detail: { message: '身份已切换' } }, UI_EVENTS.identity, 0],
    ['403 with code worker_identity_revoked', 403, { detail: { message: '无权操作', code: 'worker_identity_revoked' } }, UI_EVENTS.identity, 1],
    ['403 whose message says the qualification changed', 403, { detail: '打手身份资格已变更' }, UI_EVENTS.identity, 1],
    ['403 for anything else', 403, { detail: '无权操作' }, UI_EVENTS.identity, 0],
    ['426 with the update code', 426, { detail: { message: '请更新', code: 'windows_client_update_required' } }, UI_EVENTS.windowsUpdateRequired, 1],
    ['426 without the code', 426, { detail: '请更新' }, UI_EVENTS.windowsUpdateRequired, 0],
  ])('%s', async (_case, status, body, event, times) => {
    fakeService(() => ({ status, body }))
    const events = recordEvents(...ALL_EVENTS)
    let seenBeforeCatch = -1
    await apiRequest('/api/orders').catch(() => {
      seenBeforeCatch = events.counts[event]
    })
    expect(seenBeforeCatch).toBe(times)
    expect(events.counts[UI_EVENTS.expired]).toBe(0)
    events.stop()
  })

  it('403 worker_identity_revoked carries its code', async () => {
    fakeService(() => ({ status: 403, body: { detail: { message: '资格已撤销', code: 'worker_identity_revoked' } } }))
    expect(await failure(apiRequest('/api/orders'))).toMatchObject({ status: 403, code: 'worker_identity_revoked' })
  })
})

describe('write counter', () => {
  it.each([
    ['an answer with an error status', () => ({ status: 500, body: { detail: 'x' } })],
    ['a lost connection', () => lostConnection()],
    ['a success', () => ({ body: { ok: true } })],
  ])('a write settled by %s counts up and down once', async (_case, answer) => {
    fakeService(answer)
    const events = recordEvents(UI_EVENTS.writes)
    const seenDuring: number[] = []
    window.addEventListener(UI_EVENTS.writes, () => seenDuring.push(pendingWrites()))
    await apiRequest('/api/orders', { method: 'post', body: { a: 1 } }).catch(() => undefined)
    expect(pendingWrites()).toBe(0)
    expect(events.counts[UI_EVENTS.writes]).toBe(2)
    expect(seenDuring.slice(-2)).toEqual([1, 0])
    events.stop()
  })

  it('a write whose answer never comes gives up after the default deadline and is no longer counted', async () => {
    vi.useFakeTimers()
    try {
      fakeService(() => new Promise<never>(() => {}))
      const outcome = apiRequest('/api/orders', { method: 'POST', body: {} }).catch((error: Error) => error)
      await vi.advanceTimersByTimeAsync(DEFAULT_TIMEOUT_MS - 1)
      expect(pendingWrites()).toBe(1)
      await vi.advanceTimersByTimeAsync(1)
      expect(await outcome).toMatchObject({ name: 'TimeoutError' })
      expect(pendingWrites()).toBe(0)
    } finally {
      vi.useRealTimers()
    }
  })

  it('reads are not counted', async () => {
    fakeService(() => ({ body: {} }))
    const events = recordEvents(UI_EVENTS.writes)
    for (const method of ['GET', 'head', 'OPTIONS']) await apiRequest('/api/orders', { method })
    expect(events.counts[UI_EVENTS.writes]).toBe(0)
    events.stop()
  })
})

describe('request headers', () => {
  it.each([
    ['/user/hall/', '', '/api/orders', 'user'],
    ['/user/hall/', '#/worker/pool?order=1', '/api/orders', 'worker'],
    ['/worker/', '#not-a-route', '/api/orders', 'worker'],
    ['/', '', '/api/orders', null],
    ['/users/', '', '/api/orders', null],
    ['/worker/pool/', '', '/api/auth/login', null],
    ['/worker/pool/', '', '/api/me', null],
    ['/worker/pool/', '', '/api/me/profile', 'worker'],
  ])('on %s%s a call to %s carries workspace %s', async (path, hash, apiPath, workspace) => {
    history.replaceState(null, '', path + hash)
    const { seen } = fakeService(() => ({ body: {} }))
    await apiRequest(apiPath)
    expect(seen[0].headers.get('X-Orvex-Workspace')).toBe(workspace)
  })

  it('sends token and JSON body to the service origin in the default cache mode; caller headers win', async () => {
    setSessionToken('tok-9')
    const { seen } = fakeService(() => ({ body: {} }))
    await apiRequest('/api/avatar', {
      method: 'PUT',
      body: { data: 'x' },
      headers: { 'x-orvex-workspace': 'worker', Authorization: 'Bearer other' },
    })
    const [request] = seen
    expect(request.url).toBe(`${serviceOrigin}/api/avatar`)
    expect(request.method).toBe('PUT')
    expect(request.cache).toBe('default')
    expect(request.body).toBe('{"data":"x"}')
    expect(request.headers.get('Content-Type')).toBe('application/json')
    expect(request.headers.get('X-Orvex-Workspace')).toBe('worker')
    expect(request.headers.get('Authorization')).toBe('Bearer other')
    expect(request.headers.has('X-Orvex-Windows-Version')).toBe(false)
  })

  it('sends neither token nor content type when there is none', async () => {
    const { seen } = fakeService(() => ({ body: {} }))
    await apiRequest('/api/orders')
    expect(seen[0].headers.has('Authorization')).toBe(false)
    expect(seen[0].headers.has('Content-Type')).toBe(false)
    expect(seen[0].body).toBeUndefined()
  })
})

describe('request addresses', () => {
  it.each([
    ['another host', '//elsewhere.example/api/orders'],
    ['an absolute URL elsewhere', 'https://elsewhere.example/api/orders'],
    ['backslashes that name another host', '\\\\elsewhere.example/api/orders'],
    ['a path that climbs out of /api/', '/api/../user/hall/'],
    ['a path outside /api/', '/apix/orders'],
    ['a user part glued to the origin', '@elsewhere.example/api/orders'],
  ])('refuses %s without sending anything or counting a write', async (_case, path) => {
    setSessionToken('tok-1')
    const { fetchMock } = fakeService(() => ({ body: {} }))
    const events = recordEvents(UI_EVENTS.writes)
    await expect(apiRequest(path, { method: 'POST', body: {} })).rejects.toThrow(REFUSED_ADDRESS_MESSAGE)
    expect(fetchMock).not.toHaveBeenCalled()
    expect(events.counts[UI_EVENTS.writes]).toBe(0)
    events.stop()
  })

  it('resolves a service path with its query against the origin', async () => {
    const { seen } = fakeService(() => ({ body: {} }))
    await apiRequest('/api/promotions?includeFirstOrder=true')
    expect(seen[0].url).toBe(`${serviceOrigin}/api/promotions?includeFirstOrder=true`)
  })

  it('fetches files only from the service origin, and never sends the token elsewhere', async () => {
    setSessionToken('tok-1')
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:file' }))
    const { seen } = fakeService(() => ({ text: 'PNG' }))
    expect(await fetchFileUrl(`${serviceOrigin}/uploads/evidence/1.png`)).toBe('blob:file')
    await expect(fetchFileUrl('https://elsewhere.example/uploads/1.png')).rejects.toThrow(REFUSED_ADDRESS_MESSAGE)
    expect(seen.map((request) => request.url)).toEqual([`${serviceOrigin}/uploads/evidence/1.png`])
  })
})
