import { Component, lazy, Suspense, type ComponentType, type ReactNode } from 'react'
import { createRoot } from 'react-dom/client'
import { PAGE_LOAD_FAILED } from '../startup'
import { LoadingScreen } from './LoadingScreen'

class PageLoadBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false }
  static getDerivedStateFromError() {
    return { failed: true }
  }
  override render() {
    if (this.state.failed) {
      return <LoadingScreen error={PAGE_LOAD_FAILED} onRetry={() => location.reload()} diagnostics={{ code: 'PAGE_LOAD' }} />
    }
    return this.props.children
  }
}

/**
 * Mounts a workspace page into #root: the loading screen (same look as the static page)
 * until the workspace's code has arrived, then the workspace.
 */
export function mountPage(load: () => Promise<{ default: ComponentType }>, message: string): void {
  const container = document.getElementById('root')
  if (!container) return
  const Page = lazy(load)
  createRoot(container).render(
    <PageLoadBoundary>
      <Suspense fallback={<LoadingScreen message={message} />}>
        <Page />
      </Suspense>
    </PageLoadBoundary>,
  )
}
