import { serviceUrl } from './config'
import { raiseUiEvent, UI_EVENTS } from './events'
import { clientVersion } from './shell'
import { DEFAULT_TIMEOUT_MS, withTimeout } from './timeout'
import { sessionToken, setSessionToken } from './token'

export const SERVICE_UNAVAILABLE_MESSAGE = '服务暂不可用，请稍后重试'

const ORDER_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/
const CODES_WITH_ORDER = new Set(['first_order_discount_pending', 'daily_package_order_pending'])
const READ_METHODS = new Set(['GET', 'HEAD', 'OPTIONS'])
const ROUTE_WORKSPACE = /^\/(user|worker)(?:\/|$)/

/** The service's answer with a non-success status. */
export class ApiError extends Error {
  override name = 'ApiError'
  readonly status: number
  declare readonly code?: string
  declare readonly orderId?: string

  constructor(message: string, status: number, code?: string, orderId?: string) {
    super(message)
    this.status = status
    if (code !== undefined) this.code = code
    if (orderId !== undefined) this.orderId = orderId
  }
}

export interface RequestOptions {
  method?: string
  body?: unknown
  headers?: Record<string, string>
  signal?: AbortSignal
  /** Deadline in ms; when absent, reads have none and writes the default 12 s. */
  timeoutMs?: number
}

let writesInFlight = 0

/** Number of write requests sent and not yet settled. */
export function pendingWrites(): number {
  return writesInFlight
}

function changeWrites(delta: number) {
  writesInFlight += delta
  raiseUiEvent(UI_EVENTS.writes)
}

/** `user` or `worker` from the current route (fragment form first), or nothing. */
export function routeWorkspace(): 'user' | 'worker' | undefined {
  const route = location.hash.startsWith('#/') ? location.hash.slice(1) : location.pathname
  const match = ROUTE_WORKSPACE.exec(route)
  return match ? (match[1] as 'user' | 'worker') : undefined
}

function sendsWorkspace(path: string): boolean {
  return path !== '/api/me' && !path.startsWith('/api/auth/')
}

async function readJson(response: Response): Promise<unknown> {
  const text = await response.text()
  if (!text) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function errorMessage(detail: unknown): string {
  let message = ''
  if (typeof detail === 'string') message = detail
  else if (Array.isArray(detail)) {
    message = detail
      .map((item) => (isRecord(item) && typeof item.msg === 'string' ? item.msg : ''))
      .filter(Boolean)
      .join('，')
  } else if (isRecord(detail) && typeof detail.message === 'string') message = detail.message
  return message || SERVICE_UNAVAILABLE_MESSAGE
}

/** Turns a failed answer into an `ApiError`, raising the UI events it implies first. */
function failedAnswer(status: number, body: unknown, sentToken: string | undefined): ApiError {
  if (status === 401 && sentToken && sessionToken() === sentToken) {
    setSessionToken(null)
    raiseUiEvent(UI_EVENTS.expired)
  }
  const detail = isRecord(body) ? body.detail : undefined
  const code = isRecord(detail) && typeof detail.code === 'string' ? detail.code : undefined
  if (status === 426 && code === 'windows_client_update_required') raiseUiEvent(UI_EVENTS.windowsUpdateRequired)
  if (status === 409 && typeof detail === 'string' && detail.includes('身份已切换')) raiseUiEvent(UI_EVENTS.identity)

  const message = errorMessage(detail)
  let orderId: string | undefined
  if (code && CODES_WITH_ORDER.has(code) && isRecord(detail)) {
    const candidate = detail.orderId
    if (typeof candidate === 'string' && ORDER_ID_PATTERN.test(candidate)) orderId = candidate
  }
  if (status === 403 && (code === 'worker_identity_revoked' || message.includes('身份资格已变更'))) {
    raiseUiEvent(UI_EVENTS.identity)
  }
  return new ApiError(message, status, code, orderId)
}

async function send(url: URL, path: string, options: RequestOptions, signal: AbortSignal | undefined): Promise<unknown> {
  const token = sessionToken()
  const method = (options.method ?? 'GET').toUpperCase()
  const headers = new Headers()
  const version = await clientVersion()
  if (version) headers.set('X-Orvex-Windows-Version', version)
  if (sendsWorkspace(path)) {
    const workspace = routeWorkspace()
    if (workspace) headers.set('X-Orvex-Workspace', workspace)
  }
  const hasBody = options.body !== undefined
  const bodyText = hasBody ? JSON.stringify(options.body) : undefined
  if (hasBody) headers.set('Content-Type', 'application/json')
  if (token) headers.set('Authorization', `Bearer ${token}`)
  for (const [name, value] of Object.entries(options.headers ?? {})) headers.set(name, value)

  let response: Response
  let body: unknown
  try {
    response = await fetch(url, {
      method,
      headers,
      signal,
      // The service answers every call with "no-store", so nothing is ever stored to answer
      // from. The default mode (unlike "no-store" or "no-cache" here, which make the browser
      // skip its preflight cache) lets the CORS preflight be kept for its max-age instead of
      // being sent before every call.
      cache: 'default',
      body: bodyText,
    })
    body = await readJson(response)
  } catch (error) {
    throw transportFailure(error)
  }
  if (response.ok) return body
  throw failedAnswer(response.status, body, token)
}

/**
 * Calls the service. Resolves with the parsed JSON body (null when empty or not JSON);
 * rejects with `ApiError` for an answer, or with "TimeoutError", "AbortError" or the
 * transport's own failure, none of which carry a `status`.
 */
export function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  let url: URL
  try {
    url = serviceUrl(path)
  } catch (error) {
    return Promise.reject(error)
  }
  // A write without a deadline would hold the write counter (and with it switching, updates
  // and submit buttons) for as long as a dropped connection hangs; the write-once runner keeps
  // the requestId on a deadline, so the retry stays safe.
  const isWrite = !READ_METHODS.has((options.method ?? 'GET').toUpperCase())
  const timeoutMs = options.timeoutMs ?? (isWrite ? DEFAULT_TIMEOUT_MS : undefined)
  // A write counts from the call until its outcome is decided (a deadline or a cancellation
  // decides it too, even while the transport still winds down).
  if (isWrite) changeWrites(+1)
  const outcome =
    timeoutMs !== undefined
      ? withTimeout((signal) => send(url, path, options, signal), { signal: options.signal, timeoutMs })
      : send(url, path, options, options.signal)
  if (!isWrite) return outcome as Promise<T>
  return outcome.finally(() => changeWrites(-1)) as Promise<T>
}

// Failures of the transport itself, marked where they happen so that a fault in the UI's own
// code is never mistaken for a lost connection.
const transportFailures = new WeakSet<object>()

function transportFailure(error: unknown): unknown {
  const name = (error as { name?: unknown } | null)?.name
  if (typeof error === 'object' && error !== null && name !== 'AbortError' && name !== 'TimeoutError') {
    transportFailures.add(error)
  }
  return error
}

/** True for a failure that is not an answer of the service: no connection could be made. */
export function isConnectionFailure(error: unknown): boolean {
  return typeof error === 'object' && error !== null && transportFailures.has(error)
}
