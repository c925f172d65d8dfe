import { SiteContentProvider } from '../foundation/content'
import { LoadingScreen, WORKER_OPENING_MESSAGE } from '../foundation/loading'

// The worker workspace page, assembled from the outside in. Until the session gate and the
// workspace exist, the page keeps showing the loading screen.
export default function OperatorPage() {
  return (
    <SiteContentProvider>
      <LoadingScreen message={WORKER_OPENING_MESSAGE} />
    </SiteContentProvider>
  )
}
