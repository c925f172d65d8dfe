import { vi } from 'vitest'

export interface SeenRequest {
  url: string
  method: string
  headers: Headers
  body: string | undefined
  cache: RequestCache | undefined
  signal: AbortSignal | undefined
}

export type Answer = { status?: number; body?: unknown; text?: string } | Error

/**
 * Replaces fetch with a fake service. `answer` decides per request; a thrown or returned
 * Error stands for a lost connection. Requests whose answer is a promise stay pending
 * until it resolves, and reject when their signal aborts (as fetch does).
 */
export function fakeService(answer: (request: SeenRequest) => Answer | Promise<Answer>) {
  const seen: SeenRequest[] = []
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const request: SeenRequest = {
      url: String(input),
      method: init.method ?? 'GET',
      headers: new Headers(init.headers),
      body: typeof init.body === 'string' ? init.body : undefined,
      cache: init.cache,
      signal: init.signal ?? undefined,
    }
    seen.push(request)
    const aborted = new Promise<never>((_, reject) => {
      const fail = () => reject(new DOMException('The operation was aborted.', 'AbortError'))
      if (request.signal?.aborted) fail()
      request.signal?.addEventListener('abort', fail, { once: true })
    })
    const result = await Promise.race([Promise.resolve(answer(request)), aborted])
    if (result instanceof Error) throw result
    const text = result.text ?? (result.body === undefined ? '' : JSON.stringify(result.body))
    return new Response(text, { status: result.status ?? 200 })
  })
  vi.stubGlobal('fetch', fetchMock)
  return { seen, fetchMock }
}

/** Counts the named window events raised while the returned recorder lives. */
export function recordEvents(...names: string[]) {
  const counts: Record<string, number> = Object.fromEntries(names.map((name) => [name, 0]))
  const listeners = names.map((name) => {
    const listener = () => {
      counts[name] += 1
    }
    window.addEventListener(name, listener)
    return () => window.removeEventListener(name, listener)
  })
  return { counts, stop: () => listeners.forEach((stop) => stop()) }
}

export const lostConnection = () => new TypeError('Failed to fetch')
