// Stand-in until the worker platform frame exists: it marks where the workspace goes.
import { UpdateControl } from '../foundation/update'

export interface WorkspaceAccount {
  id: string | number
  name?: string
  [field: string]: unknown
}

export function WorkerWorkspace({ account }: { account: WorkspaceAccount; logout?: () => Promise<void> | void }) {
  return (
    <main className="orvex-placeholder" aria-label="打手端" data-account={String(account.id)}>
      <h1>工作台</h1>
      <UpdateControl />
    </main>
  )
}
