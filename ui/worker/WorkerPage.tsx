import { lazy, Suspense } from 'react'
import { AlertProvider } from '../foundation/alerts'
import { MotionPreferenceProvider } from '../foundation/components'
import { SiteContentProvider } from '../foundation/content'
import { LoadingScreen, WORKER_OPENING_MESSAGE } from '../foundation/loading'
import { SessionGate, type WorkspaceViewProps } from '../foundation/session'
import { UpdateGuard } from '../foundation/update'

const LazyPlatform = lazy(() => import('./frame').then((module) => ({ default: module.Platform })))

function Platform(props: WorkspaceViewProps) {
  return <Suspense fallback={<LoadingScreen message={WORKER_OPENING_MESSAGE} />}><LazyPlatform {...props} /></Suspense>
}

// The worker workspace page, assembled from the outside in. It has no login view: without a
// session the gate moves to the player page.
export default function WorkerPage() {
  return (
    <SiteContentProvider>
      <MotionPreferenceProvider>
        <SessionGate workspace="worker" updateGuard={UpdateGuard} alertProvider={AlertProvider} view={Platform} />
      </MotionPreferenceProvider>
    </SiteContentProvider>
  )
}
