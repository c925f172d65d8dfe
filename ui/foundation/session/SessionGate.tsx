import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import { apiRequest, onUiEvent, pendingWrites, sessionToken, setSessionToken, UI_EVENTS } from "../api";
import { LoadingScreen } from "../loading";
import { SessionContext, type SessionAccount, type SessionContextValue, type Workspace } from "./context";
import {
  checkFailureText, errorCode, IDENTITY_CHECK_INTERVAL_MS, NotAllowedError, openingMessage, RECOVERY_KEY, RECOVERY_NOTICE,
  SESSION_DEADLINE_MS, statusOf, SWITCH_GUARD_MS, SWITCH_TIMEOUT, SWITCH_TIMEOUT_CODE, SWITCH_UNCONFIRMED, switchingMessage,
} from "./messages";
import { pageLocation } from "./page";

export type GatePhase = "boot" | "switching" | "error" | "ready";

export interface WorkspaceViewProps {
  account: SessionAccount;
  logout: () => Promise<void>;
}

export interface LoginViewProps {
  workspace: "user";
  enter: () => void;
}

export interface SessionGateProps {
  workspace: Workspace;
  view: ComponentType<WorkspaceViewProps>;
  /** Player page only. */
  login?: ComponentType<LoginViewProps>;
  /** The update guard; held back while switching, writing or with unsaved input. */
  updateGuard?: ComponentType<{ blocked: boolean; children?: ReactNode }>;
  /** The order alert provider for accounts that hold the worker workspace. */
  alertProvider?: ComponentType<{ enabled: boolean; account: SessionAccount | null; children?: ReactNode }>;
}

interface IdentitiesAnswer {
  roles: string[];
  currentRole: unknown;
  user: SessionAccount | null;
}

function readAnswer(value: unknown): IdentitiesAnswer {
  const record = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const roles = Array.isArray(record.roles) ? record.roles.filter((role): role is string => typeof role === "string") : [];
  const user = typeof record.user === "object" && record.user !== null && !Array.isArray(record.user) ? (record.user as SessionAccount) : null;
  return { roles, currentRole: record.currentRole, user };
}

function isWorkspace(value: unknown): value is Workspace {
  return value === "user" || value === "worker";
}

function readRecovery(): string {
  try {
    return sessionStorage.getItem(RECOVERY_KEY) ?? "";
  } catch {
    return "";
  }
}

function switchTo(role: Workspace): Promise<unknown> {
  return apiRequest("/api/auth/switch", { method: "POST", body: { role }, timeoutMs: SESSION_DEADLINE_MS });
}

function fetchIdentities(signal?: AbortSignal): Promise<unknown> {
  return apiRequest("/api/auth/identities", { signal, timeoutMs: SESSION_DEADLINE_MS });
}

export function SessionGate({ workspace, view: WorkspaceView, login: LoginView, updateGuard: UpdateGuard, alertProvider: AlertProvider }: SessionGateProps) {
  const [phase, setPhaseState] = useState<GatePhase>("boot");
  const [account, setAccount] = useState<SessionAccount | null>(null);
  const [roles, setRoles] = useState<readonly string[]>([]);
  const [errorText, setErrorTextState] = useState("");
  const [errorCodeText, setErrorCodeState] = useState("");
  const [target, setTarget] = useState<Workspace>(workspace);
  const [retryCount, setRetryCount] = useState(0);
  const [dirty, setDirty] = useState(false);
  const [writes, setWrites] = useState(pendingWrites);
  const [recovery, setRecovery] = useState(() => (workspace === "user" ? readRecovery() : ""));

  const phaseRef = useRef<GatePhase>("boot");
  const open = useRef(true);
  const epoch = useRef(0);
  const switching = useRef(false);
  const drafts = useRef(new Set<string>());
  const rolesRef = useRef<readonly string[]>([]);
  const accountJson = useRef("null");
  const rolesJson = useRef("[]");

  // A check every 5 s that finds nothing new sets no state at all: even an update to the same
  // value can cost a render, so each setter compares with what is shown first.
  const setPhase = useCallback((next: GatePhase) => {
    if (phaseRef.current === next) return;
    phaseRef.current = next;
    setPhaseState(next);
  }, []);
  const shownError = useRef({ text: "", code: "" });
  const setErrorText = useCallback((text: string) => {
    if (shownError.current.text === text) return;
    shownError.current.text = text;
    setErrorTextState(text);
  }, []);
  const setErrorCode = useCallback((code: string) => {
    if (shownError.current.code === code) return;
    shownError.current.code = code;
    setErrorCodeState(code);
  }, []);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const signOut = useCallback((fromExpiry: boolean) => {
    epoch.current += 1;
    drafts.current.clear();
    setDirty(false);
    setAccount(null);
    setRoles([]);
    rolesRef.current = [];
    accountJson.current = "null";
    rolesJson.current = "[]";
    setErrorText("");
    setPhase("ready");
    if (workspace === "worker") {
      if (fromExpiry) {
        try {
          sessionStorage.setItem(RECOVERY_KEY, RECOVERY_NOTICE);
        } catch {
          // Without a session store the player page simply shows no notice.
        }
      }
      pageLocation.replace("/user/");
    }
  }, [workspace, setPhase]);

  /** Applies an identities answer; moves to the other page when the service names it. */
  const applyAnswer = useCallback(async (raw: unknown): Promise<void> => {
    let answer = readAnswer(raw);
    for (let attempt = 0; ; attempt += 1) {
      const usable = answer.user !== null && answer.roles.includes(String(answer.currentRole)) && isWorkspace(answer.currentRole);
      if (usable) break;
      if (!answer.roles.includes("user")) throw new NotAllowedError();
      // One request to make the player workspace current; a second refusal is a failure.
      if (attempt > 0) throw new Error("identities answer without a usable workspace");
      const switched = await switchTo("user");
      if (!open.current) return;
      answer = readAnswer(switched);
    }
    const current = answer.currentRole as Workspace;
    if (current !== workspace) {
      setTarget(current);
      setPhase("switching");
      pageLocation.replace(current === "worker" ? "/worker/workbench/" : "/user/hall/");
      return;
    }
    const nextRolesJson = JSON.stringify(answer.roles);
    if (nextRolesJson !== rolesJson.current) {
      rolesJson.current = nextRolesJson;
      rolesRef.current = answer.roles;
      setRoles(answer.roles);
    }
    const nextAccountJson = JSON.stringify(answer.user);
    if (nextAccountJson !== accountJson.current) {
      accountJson.current = nextAccountJson;
      setAccount(answer.user);
    }
    setErrorText("");
    setErrorCode("");
    setPhase("ready");
  }, [workspace, setPhase]);

  // `cycle` is the in-flight flag of one check cycle: a check of an ended cycle that settles
  // late must not free the new cycle for a second check.
  const check = useCallback(async (signal: AbortSignal, cycle: { checking: boolean }) => {
    if (cycle.checking || switching.current || phaseRef.current === "error") return;
    if (phaseRef.current !== "boot" && document.hidden) return;
    const token = sessionToken();
    if (!token) {
      // Already signed out: nothing to end again (and no drafts of the login view to drop).
      if (phaseRef.current !== "ready" || accountJson.current !== "null") signOut(false);
      return;
    }
    const startedEpoch = epoch.current;
    cycle.checking = true;
    try {
      const answer = await fetchIdentities(signal);
      if (!open.current || signal.aborted || epoch.current !== startedEpoch || sessionToken() !== token || switching.current) return;
      await applyAnswer(answer);
    } catch (error) {
      if (!open.current || signal.aborted || switching.current || epoch.current !== startedEpoch) return;
      const status = statusOf(error);
      if (status === 401 || status === 403) {
        setSessionToken(null);
        signOut(false);
        return;
      }
      setErrorText(checkFailureText(error));
      setErrorCode(errorCode(error));
      if (phaseRef.current === "boot") setPhase("error");
    } finally {
      cycle.checking = false;
    }
  }, [applyAnswer, signOut, setPhase]);

  // The check cycle; "重新连接" and login restart it by raising the retry count.
  useEffect(() => {
    const controller = new AbortController();
    const cycle = { checking: false };
    const run = () => void check(controller.signal, cycle);
    const stopIdentity = onUiEvent(UI_EVENTS.identity, run);
    window.addEventListener("focus", run);
    document.addEventListener("visibilitychange", run);
    const timer = window.setInterval(run, IDENTITY_CHECK_INTERVAL_MS);
    run();
    return () => {
      controller.abort();
      stopIdentity();
      window.removeEventListener("focus", run);
      document.removeEventListener("visibilitychange", run);
      window.clearInterval(timer);
    };
  }, [check, retryCount]);

  useEffect(() => onUiEvent(UI_EVENTS.expired, () => signOut(true)), [signOut]);
  useEffect(() => onUiEvent(UI_EVENTS.writes, () => setWrites(pendingWrites())), []);

  // A switch or page move that does not finish in time ends on the error screen.
  useEffect(() => {
    if (phase !== "switching") return;
    const timer = window.setTimeout(() => {
      if (!open.current) return;
      epoch.current += 1;
      switching.current = false;
      setErrorText(SWITCH_TIMEOUT);
      setErrorCode(SWITCH_TIMEOUT_CODE);
      setPhase("error");
    }, SWITCH_GUARD_MS);
    return () => window.clearTimeout(timer);
  }, [phase, target, setPhase]);

  const switchRole = useCallback((next: Workspace) => {
    if (switching.current || pendingWrites() > 0 || drafts.current.size > 0 || !rolesRef.current.includes(next)) return;
    switching.current = true;
    const mine = ++epoch.current;
    setTarget(next);
    setPhase("switching");
    setErrorText("");
    // A sign-out (expiry), login or timeout meanwhile raises the epoch: then no outcome of
    // this switch may be applied over what followed.
    const current = () => open.current && epoch.current === mine;
    void (async () => {
      try {
        const answer = await switchTo(next);
        if (!current()) return;
        await applyAnswer(answer);
      } catch {
        try {
          if (!current()) return;
          const answer = await fetchIdentities();
          if (!current()) return;
          await applyAnswer(answer);
        } catch (error) {
          if (current()) {
            setErrorText(error instanceof NotAllowedError ? error.message : SWITCH_UNCONFIRMED);
            setErrorCode(errorCode(error));
            setPhase("error");
          }
        }
      } finally {
        switching.current = false;
      }
    })();
  }, [applyAnswer, setPhase]);

  const registerDraft = useCallback((token: string, isDirty: boolean) => {
    if (isDirty) drafts.current.add(token);
    else drafts.current.delete(token);
    setDirty(drafts.current.size > 0);
  }, []);

  const logout = useCallback(async () => {
    await apiRequest("/api/auth/logout", { method: "POST" });
    setSessionToken(null);
    epoch.current += 1;
    pageLocation.replace("/user/");
  }, []);

  const enter = useCallback(() => {
    epoch.current += 1;
    setPhase("boot");
    setRetryCount((n) => n + 1);
  }, [setPhase]);

  const retry = useCallback(() => {
    setPhase("boot");
    setErrorCode("");
    setRetryCount((n) => n + 1);
  }, [setPhase]);

  const backToLogin = useCallback(() => {
    epoch.current += 1;
    setSessionToken(null);
    pageLocation.replace("/user/");
  }, []);

  const busy = phase !== "ready" || writes > 0 || dirty;
  const context = useMemo<SessionContextValue>(
    () => ({ role: workspace, account, roles, switchRole, registerDraft, dirty, busy, error: errorText }),
    [workspace, account, roles, switchRole, registerDraft, dirty, busy, errorText],
  );

  let body: ReactNode;
  if (phase === "error") {
    body = <LoadingScreen error={errorText} onRetry={retry} onLogin={backToLogin} diagnostics={{ code: errorCodeText }} />;
  } else if (phase === "boot") {
    body = <LoadingScreen message={openingMessage(workspace)} />;
  } else if (phase === "switching") {
    body = <LoadingScreen message={switchingMessage(target)} />;
  } else if (account) {
    body = <WorkspaceView key={`${workspace}:${String(account.id)}`} account={account} logout={logout} />;
  } else if (workspace === "user" && LoginView) {
    body = <LoginView workspace="user" enter={enter} />;
  } else {
    body = <LoadingScreen message={openingMessage("user")} />;
  }

  const notice = workspace === "user" && recovery ? (
    <div className="orvex-recovery" role="status">
      <p>{recovery}</p>
      <button
        type="button"
        onClick={() => {
          try {
            sessionStorage.removeItem(RECOVERY_KEY);
          } catch {
            // Nothing stored to remove.
          }
          setRecovery("");
        }}
      >
        知道了
      </button>
    </div>
  ) : null;

  const alertsEnabled = phase === "ready" && account !== null && roles.includes("worker");
  let content: ReactNode = (
    <>
      {notice}
      {body}
    </>
  );
  if (AlertProvider) content = <AlertProvider enabled={alertsEnabled} account={account}>{content}</AlertProvider>;
  if (UpdateGuard) content = <UpdateGuard blocked={phase === "switching" || writes > 0 || dirty}>{content}</UpdateGuard>;
  return <SessionContext.Provider value={context}>{content}</SessionContext.Provider>;
}
