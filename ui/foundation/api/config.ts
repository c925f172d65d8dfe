// Values fixed when the UI is built (Vite env), with the sandbox as the default service.
const DEFAULT_SERVICE_ORIGIN = 'http://127.0.0.1:8780'
const DEFAULT_VERSION = '0.3.65'

function trimOrigin(value: string | undefined): string {
  const text = (value ?? '').trim().replace(/\/+$/, '')
  return text || DEFAULT_SERVICE_ORIGIN
}

/** Scheme and host of the backend service, without a trailing slash. */
export const serviceOrigin: string = trimOrigin(import.meta.env.VITE_ORVEX_SERVICE_ORIGIN)

/** The UI's build version (shown in the loading screen's diagnostics). */
export const buildVersion: string = (import.meta.env.VITE_ORVEX_VERSION ?? '').trim() || DEFAULT_VERSION

export const REFUSED_ADDRESS_MESSAGE = '请求地址无效'

/**
 * The URL of a service resource: `path` resolved against the service origin, which it must not
 * leave (the token goes nowhere else). `apiOnly` also requires a path under "/api/"; files the
 * service hands out may live elsewhere on its origin.
 */
export function serviceUrl(path: string, { apiOnly = true }: { apiOnly?: boolean } = {}): URL {
  let url: URL | null = null
  try {
    url = new URL(path, serviceOrigin)
  } catch {
    url = null
  }
  if (!url || url.origin !== new URL(serviceOrigin).origin || (apiOnly && !url.pathname.startsWith('/api/'))) {
    const error = new Error(REFUSED_ADDRESS_MESSAGE)
    error.name = 'RefusedAddress'
    throw error
  }
  return url
}
