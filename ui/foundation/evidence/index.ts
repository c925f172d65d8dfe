// Front door of the evidence viewer: sections of order files (images and videos), each
// fetched with the session, with keyboard navigation and the failure text of the service.
export { EvidenceViewer, type EvidenceViewerProps, type EvidenceSection, type EvidenceFile } from "./EvidenceViewer";
export { evidenceCaption, isVideo, orderEvidenceSections } from "./rules";
