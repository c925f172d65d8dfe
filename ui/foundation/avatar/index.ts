// Front door of the avatar editor shared by both workspaces.
export { AvatarEditor } from "./AvatarEditor";
export type { AvatarEditorProps } from "./AvatarEditor";
export { AVATAR_TEXT, readAvatarState } from "./rules";
export type { AvatarState, AvatarWorkspace } from "./rules";
