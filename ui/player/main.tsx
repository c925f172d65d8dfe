// The page entry. It imports nothing of React: only the styles of the static loading screen load
// with the page, and the workspace's code follows once that screen has been painted.
import '../foundation/theme/base.css'
import '../foundation/loading/loading.css'
import { startAfterFirstPaint } from '../foundation/startup'

startAfterFirstPaint(() => import('./start'))
