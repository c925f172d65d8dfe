// Front door of the workspace data: orders, workspace record and the other lists a frame reads.
export { WorkspaceStore, mergeOrder, WORKSPACE_POLL_MS, FULL_LOAD_AGE_MS } from "./store";
export type { WorkspacePart, WorkspaceState, LoadOptions } from "./store";
export { useWorkspaceData, useWorkspaceCycle } from "./useWorkspaceData";
export type { WorkspaceData } from "./useWorkspaceData";
