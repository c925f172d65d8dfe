// Every static page the build writes. A view page of the shell's navigation allow-list
// must appear here, and the other way round.

export const PLAYER_VIEWS = [
  'hall', 'chat', 'order', 'login', 'worker', 'orders', 'service', 'payment', 'workers', 'profile',
  'checkout', 'benefits', 'favorites', 'play-menu', 'aftersales', 'application', 'notifications',
] as const

export const WORKER_VIEWS = [
  'pool', 'chat', 'order', 'gifts', 'orders', 'income', 'profile', 'ratings', 'deposit', 'workbench',
  'withdrawals', 'notifications',
] as const

export type PageWorkspace = 'user' | 'worker'

export interface WorkspacePage {
  /** Output file, relative to the build folder. */
  file: string
  workspace: PageWorkspace
}

export function workspacePages(): WorkspacePage[] {
  return [
    { file: 'index.html', workspace: 'user' },
    { file: 'user/index.html', workspace: 'user' },
    ...PLAYER_VIEWS.map((view) => ({ file: `user/${view}/index.html`, workspace: 'user' as const })),
    { file: 'worker/index.html', workspace: 'worker' },
    ...WORKER_VIEWS.map((view) => ({ file: `worker/${view}/index.html`, workspace: 'worker' as const })),
  ]
}

export const NOT_FOUND_FILES = ['404.html', '404/index.html', '_not-found/index.html'] as const
