import type { Sandbox } from './sandbox'

// Back-office actions the journeys need, through the sandbox's control endpoints.

export async function publishSiteContent(sandbox: Sandbox, sections: Record<string, Record<string, string>>) {
  await sandbox.call('/api/dev/site-content', { method: 'PUT', body: { sections } })
}

export interface DevLogin {
  token: string
  user: { id: string | number; role: string; name?: string }
}

/** Signs a seeded account in, as the login view's quick-account buttons do. */
export async function devLogin(sandbox: Sandbox, role: 'user' | 'worker' = 'user'): Promise<DevLogin> {
  const accounts = await sandbox.call<Array<{ username: string; role: string }>>('/api/dev/accounts')
  const account = accounts.find((candidate) => candidate.role === role)
  if (!account) throw new Error(`the sandbox offers no ${role} account`)
  return sandbox.call<DevLogin>('/api/dev/login', { body: { username: account.username, role } })
}
