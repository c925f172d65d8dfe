import { SiteContentProvider } from '../foundation/content'
import { LoadingScreen, PLAYER_OPENING_MESSAGE } from '../foundation/loading'

// The player workspace page, assembled from the outside in. Until the session gate and the
// workspace exist, the page keeps showing the loading screen.
export default function PlayerPage() {
  return (
    <SiteContentProvider>
      <LoadingScreen message={PLAYER_OPENING_MESSAGE} />
    </SiteContentProvider>
  )
}
