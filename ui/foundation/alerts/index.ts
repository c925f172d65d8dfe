// Front door of the order alerts: the provider the session gate mounts and the sound control.
export { AlertProvider, SoundControl, useOrderAlerts, ALERT_POLL_MS } from "./AlertProvider";
export type { AlertControls, AlertProviderProps } from "./AlertProvider";
export { DispatchTracker, readAlertsAnswer, alertText, soundLabel, IDENTITY_CHANGED, CONNECTION_BROKEN } from "./rules";
export type { SoundKind, SoundState } from "./rules";
export { newGifts, giftMemoryKey, GIFT_MEMORY_LIMIT } from "./giftMemory";
