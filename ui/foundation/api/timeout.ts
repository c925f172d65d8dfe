// Deadlines and cancellation share one shape: an abortable task and named errors that
// callers tell apart from answers of the service (those carry a status).

export const DEFAULT_TIMEOUT_MS = 12_000
export const TIMEOUT_MESSAGE = '连接超时，请重新连接'
export const ABORT_MESSAGE = '请求已取消'

function namedError(name: 'TimeoutError' | 'AbortError', message: string): Error {
  const error = new Error(message)
  error.name = name
  return error
}

export const timeoutError = (): Error => namedError('TimeoutError', TIMEOUT_MESSAGE)
export const abortError = (): Error => namedError('AbortError', ABORT_MESSAGE)

export interface TimeoutOptions {
  signal?: AbortSignal
  timeoutMs?: number
}

/**
 * Runs `task` with an inner signal that is aborted when the deadline passes, when the
 * caller's signal aborts, and in any case once the result is decided.
 */
export function withTimeout<T>(
  task: (signal: AbortSignal) => Promise<T> | T,
  { signal, timeoutMs = DEFAULT_TIMEOUT_MS }: TimeoutOptions = {},
): Promise<T> {
  const inner = new AbortController()
  return new Promise<T>((resolve, reject) => {
    let settled = false
    let timer: ReturnType<typeof setTimeout> | undefined
    const onCallerAbort = () => fail(abortError())

    function finish() {
      settled = true
      if (timer !== undefined) clearTimeout(timer)
      signal?.removeEventListener('abort', onCallerAbort)
      inner.abort()
    }
    function fail(error: unknown) {
      if (settled) return
      finish()
      reject(error)
    }
    function succeed(value: T) {
      if (settled) return
      finish()
      resolve(value)
    }

    if (signal?.aborted) {
      fail(abortError())
      return
    }
    signal?.addEventListener('abort', onCallerAbort, { once: true })
    timer = setTimeout(() => fail(timeoutError()), timeoutMs)

    // Never call the task synchronously: a caller that aborts right after the call still wins.
    Promise.resolve().then(() => {
      if (settled || inner.signal.aborted) {
        fail(abortError())
        return
      }
      let pending: Promise<T> | T
      try {
        pending = task(inner.signal)
      } catch (error) {
        fail(error)
        return
      }
      Promise.resolve(pending).then(succeed, fail)
    })
  })
}
