// Front door of the overlay machinery: table shapes, route rules, the generic form and the host.
export { TRANSIENT_KEYS, withoutTransient, queryText, openParams, findOverlay } from "./table";
export type { OverlayDef, OverlayField, OverlayFieldType, OverlayKind, RouteParams, OpenRequest } from "./table";
export {
  initialValues, plainDefault, validateValues, readUpload, todayInShanghai, warnsInTitle, isDangerSubmit, cancelText, fieldType,
  MAX_TEXT, MAX_UPLOAD_BYTES, UPLOAD_REFUSED, UPLOAD_READ_FAILED, RESTORED_NOTICE,
} from "./form-rules";
export type { FieldValue, OverlayValues, UploadValue } from "./form-rules";
export { OverlayForm, UPLOAD_HELP, UPLOAD_PICK } from "./OverlayForm";
export type { OverlayFormProps } from "./OverlayForm";
export { OverlayHost, CLOSE_OVERLAY_LABEL } from "./OverlayHost";
export type { OverlayHostProps } from "./OverlayHost";
