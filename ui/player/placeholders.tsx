// Stand-ins until the player platform frame and the login view exist: they mark where
// those views go, with their titles, and nothing more.

export interface WorkspaceAccount {
  id: string | number
  name?: string
  [field: string]: unknown
}

export function PlayerWorkspace({ account }: { account: WorkspaceAccount; logout?: () => Promise<void> | void }) {
  return (
    <main className="orvex-placeholder" aria-label="用户端" data-account={String(account.id)}>
      <h1>服务大厅</h1>
    </main>
  )
}

export function PlayerLogin() {
  return (
    <main className="orvex-placeholder" aria-label="登录与注册">
      <h1>登录与注册</h1>
    </main>
  )
}
