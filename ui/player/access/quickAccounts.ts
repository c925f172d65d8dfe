import { serviceOrigin, withTimeout } from '../../foundation/api'
import type { SavedPair } from './remembered'

// The developer machine's quick-account service answers on the player workspace's
// development origin; the worker and back-office clients use their own ports.
export const QUICK_ACCOUNT_ORIGIN = 'http://127.0.0.1:8743'

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]'])
// Host names of the shell's embedded origin.
const SHELL_HOSTS = new Set(['localhost', 'orvex.localhost'])

export interface QuickAccount {
  id: string | number
  name: string
  username: string
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname
  } catch {
    return ''
  }
}

/**
 * Where to ask for quick accounts, or nothing: only on a developer set-up, that is a
 * loopback service (an installed client's compiled-in origin counts) and a UI served from
 * loopback or the shell, never on Android.
 */
export function quickAccountOrigin(): string | undefined {
  if (typeof navigator !== 'undefined' && /android/i.test(navigator.userAgent)) return undefined
  const service = hostOf(serviceOrigin)
  if (!service) return undefined
  const uiHost = typeof location === 'undefined' ? '' : location.hostname
  if (!LOOPBACK_HOSTS.has(uiHost) && !SHELL_HOSTS.has(uiHost)) return undefined
  return QUICK_ACCOUNT_ORIGIN
}

function isAccount(value: unknown): value is QuickAccount {
  if (typeof value !== 'object' || value === null) return false
  const record = value as Record<string, unknown>
  return (typeof record.id === 'string' || typeof record.id === 'number') && typeof record.name === 'string' && typeof record.username === 'string'
}

/** The listed accounts; an empty list when the service says it has none (404). */
export async function fetchQuickAccounts(origin: string, signal?: AbortSignal): Promise<QuickAccount[]> {
  return withTimeout(async (inner) => {
    const response = await fetch(`${origin}/__orvex/quick-accounts`, { cache: 'no-store', signal: inner })
    if (response.status === 404) return []
    if (!response.ok) throw new Error(`quick accounts answered ${response.status}`)
    const body = (await response.json()) as { accounts?: unknown } | null
    if (!body || !Array.isArray(body.accounts)) throw new Error('quick accounts answer without a list')
    return body.accounts.filter(isAccount)
  }, { signal })
}

export async function fillQuickAccount(origin: string, id: string | number, signal?: AbortSignal): Promise<SavedPair> {
  return withTimeout(async (inner) => {
    const response = await fetch(`${origin}/__orvex/quick-account`, {
      method: 'POST',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json', 'X-Orvex-Local-Shortcut': '1' },
      body: JSON.stringify({ id }),
      signal: inner,
    })
    if (!response.ok) throw new Error(`quick account answered ${response.status}`)
    const body = (await response.json()) as Record<string, unknown> | null
    if (!body || typeof body.username !== 'string' || typeof body.password !== 'string') {
      throw new Error('quick account answer without credentials')
    }
    return { username: body.username, password: body.password }
  }, { signal })
}
