// Front door of the API client: the one path by which the UI talks to the service.
export { serviceOrigin, buildVersion, serviceUrl, REFUSED_ADDRESS_MESSAGE } from './config'
export { UI_EVENTS, raiseUiEvent, onUiEvent } from './events'
export type { UiEventName } from './events'
export { SESSION_TOKEN_KEY, sessionToken, setSessionToken } from './token'
export {
  withTimeout,
  DEFAULT_TIMEOUT_MS,
  TIMEOUT_MESSAGE,
  ABORT_MESSAGE,
  timeoutError,
  abortError,
} from './timeout'
export type { TimeoutOptions } from './timeout'
export {
  apiRequest,
  ApiError,
  pendingWrites,
  routeWorkspace,
  isConnectionFailure,
  SERVICE_UNAVAILABLE_MESSAGE,
} from './request'
export type { RequestOptions } from './request'
export { fetchFileUrl, FILE_REFUSED_MESSAGE } from './files'
export { clientVersion, isNativeWindows, runtimeIdentity } from './shell'
export type { RuntimeIdentity } from './shell'
export { writeOnce } from './writeOnce'
export { UnconfirmedAnswer, UNCONFIRMED_MESSAGE, confirmOrder } from './answers'
export type { AnswerRecord } from './answers'
export type { WriteAccount, WriteOnceRunner } from './writeOnce'
export { sha256Hex } from './sha256'
export { isLocalBackend, listSandboxAccounts } from './sandbox'
export type { SandboxAccount } from './sandbox'
