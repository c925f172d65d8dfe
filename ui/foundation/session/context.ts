import { createContext, useContext, useEffect, useId } from "react";

export type Workspace = "user" | "worker";

/** The account record of the identities answer; `id` at least. */
export interface SessionAccount {
  id: string | number;
  role?: string;
  name?: string;
  workerIdentityEpoch?: unknown;
  [field: string]: unknown;
}

export interface SessionContextValue {
  role: Workspace;
  account: SessionAccount | null;
  roles: readonly string[];
  switchRole: (target: Workspace) => void;
  registerDraft: (token: string, dirty: boolean) => void;
  dirty: boolean;
  busy: boolean;
  error: string;
}

const outsideGate: SessionContextValue = {
  role: "user",
  account: null,
  roles: [],
  switchRole: () => {},
  registerDraft: () => {},
  dirty: false,
  busy: false,
  error: "",
};

export const SessionContext = createContext<SessionContextValue>(outsideGate);

export function useSession(): SessionContextValue {
  return useContext(SessionContext);
}

/**
 * Draft guard for a view: registers one token of its own while `dirty` is true and withdraws
 * it when the flag drops or the view closes. Switching and leaving wait while any is held.
 */
export function useDraftGuard(dirty: boolean): void {
  const { registerDraft } = useSession();
  const token = useId();
  useEffect(() => {
    registerDraft(token, dirty);
  }, [registerDraft, token, dirty]);
  useEffect(() => () => registerDraft(token, false), [registerDraft, token]);
}

/** The draft guard under its usual name. */
export const markDraft = useDraftGuard;
