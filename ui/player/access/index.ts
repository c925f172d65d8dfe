// Front door of the player's access view: login, registration and the SMS code field.
export { AccessView } from './AccessView'
export type { AccessViewProps } from './AccessView'
export { SmsCodeField } from './SmsCodeField'
export type { CodeProof, SmsCodeFieldProps } from './SmsCodeField'
export { PlatformRules, AgreementDialog } from './PlatformRules'
export { LOGIN_STORAGE_WARNING_KEY, LOGIN_STORAGE_WARNING } from './messages'
export { loadRememberedLogin, saveRememberedLogin } from './remembered'
