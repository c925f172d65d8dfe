// Front door of the toast: a short message at the bottom of the frame.
export { useToast, Toast, TOAST_MS } from "./Toast";
export type { ToastControl, ToastKind, ToastMessage } from "./Toast";
