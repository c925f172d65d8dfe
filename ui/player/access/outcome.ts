import { isConnectionFailure } from '../../foundation/api'
import { TEXT } from './messages'

export interface AuthAccount {
  id: string | number
  [field: string]: unknown
}

export interface AuthAnswer {
  token?: string
  user?: AuthAccount
  registrationRequired: boolean
}

/** Reads the fields the access view uses from a login or registration answer. */
export function readAuthAnswer(value: unknown): AuthAnswer {
  const record = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {}
  const token = typeof record.token === 'string' && record.token ? record.token : undefined
  const user = typeof record.user === 'object' && record.user !== null && !Array.isArray(record.user)
    ? (record.user as AuthAccount)
    : undefined
  return { token, user, registrationRequired: record.registrationRequired === true }
}

/** The line shown for a failed login or registration: own text when the service was never reached. */
export function loginFailureText(error: unknown): string {
  if (isConnectionFailure(error)) return TEXT.noConnection
  return (error as Error).message
}

/** An error that carries an HTTP status is an answer of the service. */
export function hasStatus(error: unknown): boolean {
  return typeof (error as { status?: unknown } | null)?.status === 'number'
}

export function isAbort(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === 'AbortError'
}

export const USERNAME_PATTERN = '[A-Za-z0-9_.@\\-]{3,40}'
