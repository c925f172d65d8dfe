import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { clientVersion, isNativeWindows, onUiEvent, pendingWrites, runtimeIdentity, UI_EVENTS } from "../api";
import { LoadingScreen } from "../loading";
import { invokeShell } from "../native";
import { currentRoute, splitRoute } from "../routing";
import { UpdateDialog, UPDATE_DIALOG_MARKER } from "./dialog";
import { initialUpdateState, UpdateManager, type UpdateManagerOptions, type UpdateShell, type UpdateState } from "./manager";
import { CHECKING_VERSION } from "./messages";

export const CHECK_INTERVAL_MS = 300_000;
export const PRESENT_INTERVAL_MS = 3_000;
export const FOCUS_RECHECK_MS = 60_000;
export const FIRST_CHECK_DELAY_MS = 2_500;

export interface UpdateContextValue {
  state: UpdateState;
  manager: UpdateManager | null;
  /** The session gate's hold (switching, writing, unsaved input), once the start-up gate is open. */
  blocked: boolean;
}

const UpdateContext = createContext<UpdateContextValue | null>(null);

/** The guard's state and manager; null outside an update guard. */
export function useUpdate(): UpdateContextValue | null {
  return useContext(UpdateContext);
}

export const shellUpdater: UpdateShell = {
  check: (timeout) => invokeShell("update_check", { timeout }),
  download: (handle, onProgress, timeout) => invokeShell("update_download", { handle, onProgress, timeout }),
  install: (updateHandle, bytesHandle) => invokeShell("update_install", { updateHandle, bytesHandle, restartAfterInstall: true }),
  close: (handle) => invokeShell("resource_close", { handle }),
};

function onPaymentPage(): boolean {
  const { path } = splitRoute(currentRoute());
  return path === "/user/payment" || path === "/user/payment/";
}

/** A dialog other than the update dialog is open (one that is closing does not count). */
function otherDialogOpen(): boolean {
  for (const element of document.querySelectorAll('[role="dialog"], [role="alertdialog"]')) {
    if (element.closest(`.${UPDATE_DIALOG_MARKER}`)) continue;
    if (element.closest('[data-leaving="true"]')) continue;
    return true;
  }
  return false;
}

function sessionStore(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

async function desktopTest(): Promise<boolean> {
  if (isNativeWindows()) return true;
  const identity = await runtimeIdentity();
  return identity.native && !identity.mobile;
}

async function versionQuery(): Promise<string | undefined> {
  if (isNativeWindows()) return clientVersion();
  const answer = await invokeShell<unknown>("app_version");
  return typeof answer === "string" ? answer : undefined;
}

export interface UpdateGuardProps {
  blocked: boolean;
  children?: ReactNode;
  /** Tests replace the shell's update operations. */
  shell?: UpdateShell;
}

/**
 * Wraps a workspace page: one update manager per page, the page content only once the
 * start-up check has settled, and the update dialog in a desktop shell.
 */
export function UpdateGuard({ blocked, children, shell = shellUpdater }: UpdateGuardProps) {
  const [mandatory] = useState(isNativeWindows);
  const [state, setState] = useState<UpdateState>(() => initialUpdateState(mandatory));
  const [manager, setManager] = useState<UpdateManager | null>(null);
  const blockedRef = useRef(blocked);
  blockedRef.current = blocked;

  useEffect(() => {
    let created: UpdateManager | null = null;
    const options: UpdateManagerOptions = {
      mandatory,
      storage: sessionStore(),
      now: () => Date.now(),
      canProceed: () => {
        if (!created || !created.snapshot().startupReady) return true;
        return !blockedRef.current && pendingWrites() === 0 && !onPaymentPage() && !otherDialogOpen();
      },
      desktopTest,
      versionQuery,
      shell,
    };
    const current = new UpdateManager(options);
    created = current;
    const unsubscribe = current.subscribe(setState);
    setManager(current);
    setState(current.snapshot());

    let firstCheck: number | undefined;
    void current.initialize().then((ready) => {
      if (!ready) return;
      if (mandatory) void current.check(false);
      else firstCheck = window.setTimeout(() => void current.check(false), FIRST_CHECK_DELAY_MS);
    });
    const checkTimer = window.setInterval(() => void current.check(false), CHECK_INTERVAL_MS);
    const presentTimer = window.setInterval(() => current.present(), PRESENT_INTERVAL_MS);
    const onFocus = () => {
      if (Date.now() - current.lastCheckTime() > FOCUS_RECHECK_MS) void current.check(false);
      else current.present();
    };
    window.addEventListener("focus", onFocus);
    const stopRequired = onUiEvent(UI_EVENTS.windowsUpdateRequired, () => current.requireUpdate());
    return () => {
      if (firstCheck !== undefined) window.clearTimeout(firstCheck);
      window.clearInterval(checkTimer);
      window.clearInterval(presentTimer);
      window.removeEventListener("focus", onFocus);
      stopRequired();
      unsubscribe();
      current.dispose();
    };
  }, [mandatory, shell]);

  const dialogBlocked = state.startupReady && blocked;
  const value: UpdateContextValue = { state, manager, blocked: dialogBlocked };
  return (
    <UpdateContext.Provider value={value}>
      {state.startupReady ? children : <LoadingScreen message={CHECKING_VERSION} />}
      {state.desktop && manager ? <UpdateDialog state={state} manager={manager} blocked={dialogBlocked} /> : null}
    </UpdateContext.Provider>
  );
}
