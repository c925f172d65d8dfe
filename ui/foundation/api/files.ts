import { serviceUrl } from './config'
import { clientVersion } from './shell'
import { sessionToken } from './token'

export const FILE_REFUSED_MESSAGE = '无权读取文件，或文件已失效'

/**
 * Fetches a protected file of the service with the session and gives a local object URL
 * for its bytes. The caller revokes the URL when the file is no longer shown.
 */
export async function fetchFileUrl(path: string, signal?: AbortSignal): Promise<string> {
  // A file URL the service gave may lie outside "/api/", but never off its origin.
  const url = serviceUrl(path, { apiOnly: false })
  const headers = new Headers()
  const version = await clientVersion()
  if (version) headers.set('X-Orvex-Windows-Version', version)
  const token = sessionToken()
  if (token) headers.set('Authorization', `Bearer ${token}`)
  const response = await fetch(url, { headers, signal })
  if (!response.ok) throw new Error(FILE_REFUSED_MESSAGE)
  const bytes = await response.blob()
  return URL.createObjectURL(bytes)
}
