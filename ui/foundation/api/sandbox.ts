import { serviceOrigin } from './config'
import { apiRequest } from './request'

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]'])
// Host names under which the native shell serves the embedded UI.
const SHELL_HOSTS = new Set(['localhost', 'orvex.localhost'])

export interface SandboxAccount {
  username: string
  name: string
  role: string
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname
  } catch {
    return ''
  }
}

/** True only when both the service and the UI itself run on this machine. */
export function isLocalBackend(): boolean {
  const uiHost = typeof location === 'undefined' ? '' : location.hostname
  return LOOPBACK_HOSTS.has(hostOf(serviceOrigin)) && (LOOPBACK_HOSTS.has(uiHost) || SHELL_HOSTS.has(uiHost))
}

function isAccount(value: unknown): value is SandboxAccount {
  if (typeof value !== 'object' || value === null) return false
  const record = value as Record<string, unknown>
  return typeof record.username === 'string' && typeof record.name === 'string' && typeof record.role === 'string'
}

/** Test accounts of a local sandbox service; empty for any other service. */
export async function listSandboxAccounts(): Promise<SandboxAccount[]> {
  if (!isLocalBackend()) return []
  const health = await apiRequest<{ sandbox?: unknown } | null>('/api/health')
  if (health?.sandbox !== true) return []
  const answer = await apiRequest<unknown>('/api/dev/accounts')
  const list = Array.isArray(answer) ? answer : (answer as { accounts?: unknown } | null)?.accounts
  return Array.isArray(list) ? list.filter(isAccount) : []
}
