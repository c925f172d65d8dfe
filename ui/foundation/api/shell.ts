import { hasShell, invokeShell, isNativeWindows } from '../native'
import { withTimeout } from './timeout'

export { isNativeWindows }

const VERSION_QUERY_TIMEOUT_MS = 4_000
const RUNTIME_IDENTITY_ERROR = '无法识别设备运行环境，请重新打开软件。'

let versionQuery: Promise<string | undefined> | undefined

/**
 * The application's version as the shell reports it, or nothing outside the Windows shell.
 * One query per page is shared by every request; a failed one is forgotten so the next
 * request asks again.
 */
export function clientVersion(): Promise<string | undefined> {
  if (!isNativeWindows()) return Promise.resolve(undefined)
  if (!versionQuery) {
    const query = withTimeout((signal) => askVersion(signal), { timeoutMs: VERSION_QUERY_TIMEOUT_MS })
    versionQuery = query
    query.catch(() => {
      if (versionQuery === query) versionQuery = undefined
    })
  }
  return versionQuery
}

async function askVersion(signal: AbortSignal): Promise<string | undefined> {
  const answer = await invokeShell<unknown>('app_version')
  if (signal.aborted) return undefined
  return typeof answer === 'string' && answer ? answer : undefined
}

/** Forgets the cached version query (tests only; a page keeps its query for its lifetime). */
export function resetClientVersionForTests(): void {
  versionQuery = undefined
}

export interface RuntimeIdentity {
  native: boolean
  mobile: boolean
  platform: string
  [field: string]: unknown
}

export async function runtimeIdentity(): Promise<RuntimeIdentity> {
  if (!hasShell()) return { native: false, mobile: false, platform: 'web' }
  const answer = await invokeShell<unknown>('identity_runtime')
  if (!answer || typeof answer !== 'object' || typeof (answer as { mobile?: unknown }).mobile !== 'boolean') {
    throw new Error(RUNTIME_IDENTITY_ERROR)
  }
  const record = answer as Record<string, unknown>
  return { ...record, native: true, mobile: record.mobile as boolean, platform: String(record.platform ?? '') }
}
