// Front door of real-name verification: the dialog (mounted by the qualification) and its banner.
export { RealnameDialog, type RealnameDialogProps } from "./RealnameDialog";
export { RealnameBanner } from "./Banner";
export { idNumberProblem, typedIdNumber, statusLabel, UNCONFIRMED_CREATE } from "./rules";
