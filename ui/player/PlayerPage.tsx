import { MotionPreferenceProvider } from '../foundation/components'
import { SiteContentProvider } from '../foundation/content'
import { LoadingScreen, PLAYER_OPENING_MESSAGE } from '../foundation/loading'

// The player workspace page, assembled from the outside in.
export default function PlayerPage() {
  return (
    <SiteContentProvider>
      <MotionPreferenceProvider>
        <LoadingScreen message={PLAYER_OPENING_MESSAGE} />
      </MotionPreferenceProvider>
    </SiteContentProvider>
  )
}
