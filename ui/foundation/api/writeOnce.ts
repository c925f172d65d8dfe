import { sha256Hex } from './sha256'

export interface WriteAccount {
  role: string
  id: string | number
}

export interface WriteOnceRunner {
  /**
   * Runs `task` with the `requestId` kept for `key`. Gives null without calling the task
   * while a run with the same key is in flight.
   */
  run<T>(key: string, task: (requestId: string) => Promise<T>): Promise<T | null>
}

function newRequestId(): string {
  const cryptoApi = globalThis.crypto
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID()
  const bytes = new Uint8Array(16)
  cryptoApi.getRandomValues(bytes)
  return Array.from(bytes, (x) => x.toString(16).padStart(2, '0')).join('')
}

/** A write with a status below 500 was refused for sure; anything else may have landed. */
function outcomeIsDefinite(error: unknown): boolean {
  const status = (error as { status?: unknown } | null)?.status
  return typeof status === 'number' && status < 500
}

function readStored(key: string): string | null {
  try {
    return sessionStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStored(key: string, value: string | null) {
  try {
    if (value === null) sessionStorage.removeItem(key)
    else sessionStorage.setItem(key, value)
  } catch {
    // Without a session store a retry gets a new id; the in-flight guard still holds.
  }
}

/** Makes the write-once runner for one signed-in view of `account`. */
export function writeOnce(account: WriteAccount): WriteOnceRunner {
  const inFlight = new Set<string>()
  return {
    async run<T>(key: string, task: (requestId: string) => Promise<T>): Promise<T | null> {
      if (inFlight.has(key)) return null
      inFlight.add(key)
      try {
        const storageKey = ['orvex:write', account.role, String(account.id), await sha256Hex(key)].join(':')
        let requestId = readStored(storageKey)
        if (!requestId) {
          requestId = newRequestId()
          writeStored(storageKey, requestId)
        }
        try {
          const result = await task(requestId)
          writeStored(storageKey, null)
          return result
        } catch (error) {
          if (outcomeIsDefinite(error)) writeStored(storageKey, null)
          throw error
        }
      } finally {
        inFlight.delete(key)
      }
    },
  }
}
