import { MotionPreferenceProvider } from '../foundation/components'
import { SiteContentProvider } from '../foundation/content'
import { SessionGate } from '../foundation/session'
import { UpdateGuard } from '../foundation/update'
import { WorkerWorkspace } from './placeholders'

// The worker workspace page, assembled from the outside in. It has no login view: without a
// session the gate moves to the player page.
export default function WorkerPage() {
  return (
    <SiteContentProvider>
      <MotionPreferenceProvider>
        <SessionGate workspace="worker" updateGuard={UpdateGuard} view={WorkerWorkspace} />
      </MotionPreferenceProvider>
    </SiteContentProvider>
  )
}
