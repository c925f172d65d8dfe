import { lazy, Suspense } from 'react'
import { AlertProvider } from '../foundation/alerts'
import { MotionPreferenceProvider } from '../foundation/components'
import { SiteContentProvider } from '../foundation/content'
import { LoadingScreen, PLAYER_OPENING_MESSAGE } from '../foundation/loading'
import { SessionGate, type LoginViewProps, type WorkspaceViewProps } from '../foundation/session'
import { UpdateGuard } from '../foundation/update'

// A window shows either the login view or the workspace first, never both: each is its own
// chunk, fetched once the gate knows which one it needs.
const LazyFrame = lazy(() => import('./frame').then((module) => ({ default: module.PlayerFrame })))
const LazyAccess = lazy(() => import('./access').then((module) => ({ default: module.AccessView })))

const opening = <LoadingScreen message={PLAYER_OPENING_MESSAGE} />

function Frame(props: WorkspaceViewProps) {
  return <Suspense fallback={opening}><LazyFrame {...props} /></Suspense>
}

function Access(props: LoginViewProps) {
  return <Suspense fallback={opening}><LazyAccess {...props} /></Suspense>
}

// The player workspace page, assembled from the outside in: site content, motion
// preference, then the session gate with the workspace and the login view.
export default function PlayerPage() {
  return (
    <SiteContentProvider>
      <MotionPreferenceProvider>
        <SessionGate workspace="user" updateGuard={UpdateGuard} alertProvider={AlertProvider} view={Frame} login={Access} />
      </MotionPreferenceProvider>
    </SiteContentProvider>
  )
}
