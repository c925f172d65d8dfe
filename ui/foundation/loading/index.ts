// Front door of the loading screen and the page loader.
export { LoadingScreen, formatDeviceTime } from './LoadingScreen'
export type { LoadingScreenProps, LoadingDiagnostics } from './LoadingScreen'
export { mountPage } from './PageLoader'
export {
  loadingScreenHtml,
  BRAND_NAME,
  BRAND_IMAGE,
  DEFAULT_LOADING_MESSAGE,
  PLAYER_OPENING_MESSAGE,
  WORKER_OPENING_MESSAGE,
} from './markup'
