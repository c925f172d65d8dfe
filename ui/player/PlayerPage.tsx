import { MotionPreferenceProvider } from '../foundation/components'
import { SiteContentProvider } from '../foundation/content'
import { SessionGate } from '../foundation/session'
import { UpdateGuard } from '../foundation/update'
import { AccessView } from './access'
import { PlayerFrame } from './frame'

// The player workspace page, assembled from the outside in: site content, motion
// preference, then the session gate with the workspace and the login view.
export default function PlayerPage() {
  return (
    <SiteContentProvider>
      <MotionPreferenceProvider>
        <SessionGate workspace="user" updateGuard={UpdateGuard} view={PlayerFrame} login={AccessView} />
      </MotionPreferenceProvider>
    </SiteContentProvider>
  )
}
