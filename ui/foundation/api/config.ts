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
