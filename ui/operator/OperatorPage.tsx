import { MotionPreferenceProvider } from '../foundation/components'
import { SiteContentProvider } from '../foundation/content'
import { LoadingScreen, WORKER_OPENING_MESSAGE } from '../foundation/loading'

// The worker workspace page, assembled from the outside in.
export default function OperatorPage() {
  return (
    <SiteContentProvider>
      <MotionPreferenceProvider>
        <LoadingScreen message={WORKER_OPENING_MESSAGE} />
      </MotionPreferenceProvider>
    </SiteContentProvider>
  )
}
