import { invokeShell } from '../../foundation/native'
import { REMEMBER } from './messages'

export interface SavedPair {
  username: string
  password: string
}

export interface LoadedLogin {
  supported: boolean
  credentials: SavedPair | null
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// A result of the wrong shape counts as a failure of the command.

export async function loadRememberedLogin(): Promise<LoadedLogin> {
  const answer = await invokeShell<unknown>('load_remembered_login')
  if (!isRecord(answer) || typeof answer.supported !== 'boolean') throw new Error(REMEMBER.malformedLoad)
  const credentials = answer.credentials
  if (credentials === null) return { supported: answer.supported, credentials: null }
  if (!isRecord(credentials) || typeof credentials.username !== 'string' || typeof credentials.password !== 'string') {
    throw new Error(REMEMBER.malformedLoad)
  }
  return { supported: answer.supported, credentials: { username: credentials.username, password: credentials.password } }
}

export async function saveRememberedLogin(pair: SavedPair): Promise<void> {
  const answer = await invokeShell<unknown>('save_remembered_login', { username: pair.username, password: pair.password })
  if (!isRecord(answer) || answer.saved !== true) throw new Error(REMEMBER.malformedSave)
}

export async function clearRememberedLogin(): Promise<void> {
  const answer = await invokeShell<unknown>('clear_remembered_login')
  if (!isRecord(answer) || answer.cleared !== true) throw new Error(REMEMBER.malformedClear)
}
