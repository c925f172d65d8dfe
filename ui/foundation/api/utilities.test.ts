import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeService, lostConnection } from '../../test/fakeService'
import {
  apiRequest,
  ApiError,
  clientVersion,
  fetchFileUrl,
  pendingWrites,
  runtimeIdentity,
  setSessionToken,
  withTimeout,
  writeOnce,
} from './index'
import { resetClientVersionForTests } from './shell'
import { sha256Hex, sha256HexSoftware } from './sha256'

afterEach(() => {
  vi.useRealTimers()
  delete window.orvexShell
  resetClientVersionForTests()
})

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve()
}

describe('withTimeout', () => {
  it('never calls the task when the caller signal is already aborted', async () => {
    const task = vi.fn(async () => 'done')
    const caller = new AbortController()
    caller.abort()
    await expect(withTimeout(task, { signal: caller.signal })).rejects.toMatchObject({ name: 'AbortError', message: '请求已取消' })
    await settle()
    expect(task).not.toHaveBeenCalled()
  })

  it('does not call the task synchronously, so an abort right after the call wins', async () => {
    const task = vi.fn(async () => 'done')
    const caller = new AbortController()
    const running = withTimeout(task, { signal: caller.signal })
    expect(task).not.toHaveBeenCalled()
    caller.abort()
    await expect(running).rejects.toMatchObject({ name: 'AbortError' })
    expect(task).not.toHaveBeenCalled()
  })

  it('fails with TimeoutError at the deadline and aborts what the task holds', async () => {
    vi.useFakeTimers()
    let inner: AbortSignal | undefined
    const running = withTimeout((signal) => {
      inner = signal
      return new Promise(() => {})
    }, { timeoutMs: 500 })
    const outcome = running.catch((error: Error) => error)
    await vi.advanceTimersByTimeAsync(499)
    expect(inner?.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toMatchObject({ name: 'TimeoutError', message: '连接超时，请重新连接' })
    expect(inner?.aborted).toBe(true)
  })

  it('uses 12 000 ms by default', async () => {
    vi.useFakeTimers()
    const outcome = withTimeout(() => new Promise(() => {})).catch((error: Error) => error.name)
    await vi.advanceTimersByTimeAsync(11_999)
    let decided = false
    void outcome.then(() => (decided = true))
    await settle()
    expect(decided).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toBe('TimeoutError')
  })

  it('passes the task result and error through, and aborts its signal once decided', async () => {
    let inner: AbortSignal | undefined
    expect(await withTimeout(async (signal) => ((inner = signal), 7))).toBe(7)
    expect(inner?.aborted).toBe(true)
    const own = new Error('own')
    await expect(withTimeout(async () => Promise.reject(own))).rejects.toBe(own)
  })

  it('a caller abort during the task fails with AbortError', async () => {
    const caller = new AbortController()
    const running = withTimeout(() => new Promise(() => {}), { signal: caller.signal })
    await settle()
    caller.abort()
    await expect(running).rejects.toMatchObject({ name: 'AbortError', message: '请求已取消' })
  })
})

describe('apiRequest with a deadline', () => {
  it('fails with TimeoutError, aborts the fetch and settles the write counter', async () => {
    vi.useFakeTimers()
    const { seen } = fakeService(() => new Promise(() => {}))
    const outcome = apiRequest('/api/orders', { method: 'POST', body: {}, timeoutMs: 1000 }).catch((error: Error) => error)
    await vi.advanceTimersByTimeAsync(0)
    expect(pendingWrites()).toBe(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect(await outcome).toMatchObject({ name: 'TimeoutError' })
    expect(seen[0].signal?.aborted).toBe(true)
    await settle()
    expect(pendingWrites()).toBe(0)
  })
})

describe('writeOnce', () => {
  const account = { role: 'user', id: 42 }

  const refusal = (status: number) => new ApiError('x', status)
  const timeout = () => Object.assign(new Error('连接超时，请重新连接'), { name: 'TimeoutError' })

  it('returns null for a second run with the same key while the first is in flight', async () => {
    const runner = writeOnce(account)
    let release!: (value: string) => void
    const first = runner.run('new:{"a":1}', () => new Promise<string>((resolve) => (release = resolve)))
    await vi.waitFor(() => expect(release).toBeDefined())
    const second = vi.fn(async () => 'again')
    expect(await runner.run('new:{"a":1}', second)).toBeNull()
    expect(second).not.toHaveBeenCalled()
    release('created')
    expect(await first).toBe('created')
  })

  it('stores the requestId under the role, account and SHA-256 of the key until the outcome is known', async () => {
    const runner = writeOnce(account)
    const key = 'finance:withdraw:{"amountCents":100}'
    const storageKey = `orvex:write:user:42:${await sha256Hex(key)}`
    let seenId = ''
    await runner.run(key, async (requestId) => {
      seenId = requestId
      expect(sessionStorage.getItem(storageKey)).toBe(requestId)
    })
    expect(seenId).toMatch(/^[0-9a-f-]{32,36}$/)
    expect(sessionStorage.getItem(storageKey)).toBeNull()
  })

  it.each([
    ['502', true, () => refusal(502)],
    ['a deadline', true, timeout],
    ['a lost connection', true, lostConnection],
    ['409', false, () => refusal(409)],
    ['400', false, () => refusal(400)],
  ])('after %s the next run reuses the requestId: %s', async (_case, reused, makeError) => {
    const runner = writeOnce(account)
    const ids: string[] = []
    await expect(
      runner.run('order:o1:accept:{}', async (requestId) => {
        ids.push(requestId)
        throw makeError()
      }),
    ).rejects.toBeDefined()
    // A new runner stands for the view opened again in the same window.
    await writeOnce(account).run('order:o1:accept:{}', async (requestId) => ids.push(requestId))
    expect(ids[1] === ids[0]).toBe(reused)
  })

  it('keeps accounts and keys apart', async () => {
    const ids = new Set<string>()
    const fail = async (requestId: string) => {
      ids.add(requestId)
      throw refusal(503)
    }
    await writeOnce(account).run('k', fail).catch(() => {})
    await writeOnce({ role: 'worker', id: 42 }).run('k', fail).catch(() => {})
    await writeOnce(account).run('k2', fail).catch(() => {})
    expect(ids.size).toBe(3)
  })
})

describe('sha256', () => {
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq', '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
  ])('software digest of %j', async (text, hex) => {
    expect(sha256HexSoftware(new TextEncoder().encode(text))).toBe(hex)
    expect(await sha256Hex(text)).toBe(hex)
  })

  it('software and platform digests agree on long UTF-8 text', async () => {
    const text = '订单'.repeat(100) + 'x'.repeat(57)
    expect(sha256HexSoftware(new TextEncoder().encode(text))).toBe(await sha256Hex(text))
  })
})

describe('shell queries', () => {
  function installShell(answer: (command: string) => Promise<unknown>) {
    const invoke = vi.fn(answer)
    window.orvexShell = { invoke }
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit')
    return invoke
  }

  it('outside the shell there is no version and the runtime is the web', async () => {
    expect(await clientVersion()).toBeUndefined()
    expect(await runtimeIdentity()).toEqual({ native: false, mobile: false, platform: 'web' })
  })

  it('sends the version header, asking the shell once for concurrent requests', async () => {
    const invoke = installShell(async () => '0.3.65')
    const { seen } = fakeService(() => ({ body: {} }))
    await Promise.all([apiRequest('/api/orders'), apiRequest('/api/workspace')])
    expect(seen.map((r) => r.headers.get('X-Orvex-Windows-Version'))).toEqual(['0.3.65', '0.3.65'])
    expect(invoke).toHaveBeenCalledTimes(1)
    expect(invoke).toHaveBeenCalledWith('app_version', undefined)
  })

  it('a failed version query fails the request before sending, and is asked again next time', async () => {
    const answers = [Promise.reject('读取版本失败'), Promise.resolve('0.3.65')]
    const invoke = installShell(() => answers.shift()!)
    const { seen } = fakeService(() => ({ body: {} }))
    await expect(apiRequest('/api/orders', { method: 'POST', body: {} })).rejects.toMatchObject({ message: '读取版本失败' })
    expect(seen).toHaveLength(0)
    expect(pendingWrites()).toBe(0)
    await apiRequest('/api/orders')
    expect(invoke).toHaveBeenCalledTimes(2)
    expect(seen[0].headers.get('X-Orvex-Windows-Version')).toBe('0.3.65')
  })

  it('a version query past 4 000 ms fails with TimeoutError', async () => {
    vi.useFakeTimers()
    installShell(() => new Promise(() => {}))
    const outcome = clientVersion().catch((error: Error) => error.name)
    await vi.advanceTimersByTimeAsync(4000)
    expect(await outcome).toBe('TimeoutError')
  })

  it.each([
    [{ mobile: false, platform: 'windows' }, { native: true, mobile: false, platform: 'windows' }],
    [{ platform: 'windows' }, '无法识别设备运行环境，请重新打开软件。'],
    [null, '无法识别设备运行环境，请重新打开软件。'],
  ])('runtime identity answer %j', async (answer, expected) => {
    installShell(async () => answer)
    if (typeof expected === 'string') await expect(runtimeIdentity()).rejects.toThrow(expected)
    else expect(await runtimeIdentity()).toEqual(expected)
  })
})

describe('fetchFileUrl', () => {
  it('fetches with the token and no workspace header, giving an object URL', async () => {
    history.replaceState(null, '', '/worker/order/')
    setSessionToken('tok-1')
    const createObjectURL = vi.fn(() => 'blob:file-1')
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL }))
    const { seen } = fakeService(() => ({ text: 'PNG' }))
    expect(await fetchFileUrl('/api/files/9')).toBe('blob:file-1')
    expect(seen[0].headers.get('Authorization')).toBe('Bearer tok-1')
    expect(seen[0].headers.has('X-Orvex-Workspace')).toBe(false)
    history.replaceState(null, '', '/')
  })

  it('any refusal gives the file message without a status', async () => {
    fakeService(() => ({ status: 404, body: { detail: 'not found' } }))
    const error = await fetchFileUrl('/api/files/9').catch((e: Error) => e)
    expect(error).toMatchObject({ message: '无权读取文件，或文件已失效' })
    expect((error as { status?: number }).status).toBeUndefined()
  })
})
