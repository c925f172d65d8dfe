import "./session.css";

export { SessionGate, type SessionGateProps, type WorkspaceViewProps, type LoginViewProps, type GatePhase } from "./SessionGate";
export { SessionContext, useSession, useDraftGuard, markDraft, type SessionContextValue, type SessionAccount, type Workspace } from "./context";
export { WorkspaceSwitch, type WorkspaceSwitchProps } from "./WorkspaceSwitch";
export { RECOVERY_KEY } from "./messages";
