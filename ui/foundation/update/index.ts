import "./update.css";

// Front door of the update guard: the guard around each workspace page, the control the
// workspace frames place, and the manager for whoever needs to drive it directly.
export { UpdateGuard, useUpdate, shellUpdater, type UpdateGuardProps, type UpdateContextValue } from "./guard";
export { UpdateControl, type UpdateControlProps } from "./control";
export { UpdateDialog, type UpdateDialogProps } from "./dialog";
export {
  UpdateManager, initialUpdateState, REMIND_KEY_PREFIX,
  type UpdateManagerOptions, type UpdateShell, type UpdateState, type UpdateStatus, type UpdateOffer, type UpdateRecord,
  type DownloadEvent,
} from "./manager";
export { isNewerVersion } from "./messages";
