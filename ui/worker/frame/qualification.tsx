import { createContext, lazy, Suspense, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { apiRequest, onUiEvent, raiseUiEvent, UI_EVENTS, withTimeout } from "../../foundation/api";
import { loadErrorText } from "../../foundation/feature-data";
import { useSession } from "../../foundation/session";

const RealnameDialog = lazy(() => import("../views/realname/RealnameDialog").then((m) => ({ default: m.RealnameDialog })));

export type Row = Record<string, unknown>;

export const QUALIFICATION_TIMEOUT = "资格状态查询超时，请重新核验。";
const CHECK_DEADLINE_MS = 15_000;
const TICK_MS = 5_000;
const SETTLED_DUE_MS = 30_000;
const WAITING = new Set(["initializing", "pending", "unknown"]);

export interface NextStep {
  target: "refresh" | "pool" | "profile" | "deposit" | "realname";
  label: string;
}

export interface Qualification {
  state: Row | null;
  error: string;
  busy: boolean;
  verified: boolean;
  ready: boolean;
  next: NextStep;
  /** A check with refresh, shown as busy. */
  refresh: () => Promise<Row | null>;
  /** Opens the real-name dialog and runs a busy check. */
  open: () => void;
  /** Installs a state a write answered with. */
  accept: (state: Row) => void;
}

/** The deposit requirement is met by `depositSatisfied`, else by `depositPaid`. */
export function depositMet(state: Row): boolean {
  return "depositSatisfied" in state ? state.depositSatisfied === true : state.depositPaid === true;
}

export function nextStep(state: Row | null, error: string): NextStep {
  if (!state || error) return { target: "refresh", label: "重新核验资格" };
  const verified = state.verified === true;
  if (verified && depositMet(state)) {
    return state.canAcceptOrders === true ? { target: "pool", label: "开始接单" } : { target: "profile", label: "查看接单资格" };
  }
  if (verified) {
    return { target: "deposit", label: state.depositStatus === "未缴纳" || state.depositStatus === "待补缴" ? "缴纳保证金" : "查看保证金" };
  }
  return { target: "realname", label: "去实名认证" };
}

const QualificationContext = createContext<Qualification | null>(null);

export function useQualification(): Qualification {
  const value = useContext(QualificationContext);
  if (!value) throw new Error("the qualification is read inside the worker frame only");
  return value;
}

function isRow(value: unknown): value is Row {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** One per account: the taking qualification the whole worker workspace consults. */
export function QualificationProvider({ children }: { children?: ReactNode }) {
  const [state, setState] = useState<Row | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const accountId = String(useSession().account?.id ?? "");
  const run = useRef({ mounted: true, inFlight: false, again: false, generation: 0, checkedAt: 0, state: null as Row | null });

  const install = useCallback((next: Row) => {
    const held = run.current;
    const before = held.state;
    held.checkedAt = Date.now();
    setError("");
    // An unchanged answer keeps the held object, so a check that finds nothing new draws nothing.
    if (before && JSON.stringify(before) === JSON.stringify(next)) return;
    held.state = next;
    setState(next);
    const becameVerified = next.verified === true && before?.verified !== true;
    const becameAble = next.canAcceptOrders === true && before?.canAcceptOrders !== true;
    // The first state only informs; a change after it is news for the rest of the UI.
    if (before && (becameVerified || becameAble)) raiseUiEvent(UI_EVENTS.refresh);
    if (before && becameVerified) raiseUiEvent(UI_EVENTS.identity);
  }, []);

  const check = useCallback(async (refresh: boolean, showBusy: boolean): Promise<Row | null> => {
    const held = run.current;
    if (!held.mounted) return null;
    if (held.inFlight) {
      held.again = true;
      return null;
    }
    held.inFlight = true;
    const generation = held.generation;
    if (showBusy) setBusy(true);
    try {
      const current = held.state;
      const attemptId = current?.attemptId;
      const waiting = refresh && attemptId !== undefined && attemptId !== null && WAITING.has(String(current?.status));
      const answer = await withTimeout(
        (signal) => (waiting
          ? apiRequest("/api/worker/realname/refresh", { method: "POST", body: { attemptId }, signal, timeoutMs: CHECK_DEADLINE_MS })
          : apiRequest("/api/worker/realname", { signal, timeoutMs: CHECK_DEADLINE_MS })),
        { timeoutMs: CHECK_DEADLINE_MS },
      );
      if (!held.mounted || generation !== held.generation) return null;
      if (!isRow(answer)) throw new Error("资格状态无法读取，请重新核验。");
      install(answer);
      return answer;
    } catch (failure) {
      if (held.mounted && generation === held.generation) {
        setError(failure instanceof Error && failure.name === "TimeoutError" ? QUALIFICATION_TIMEOUT : loadErrorText(failure));
      }
      return null;
    } finally {
      held.inFlight = false;
      if (held.mounted && showBusy) setBusy(false);
      if (held.mounted && held.again) {
        held.again = false;
        void check(true, false);
      }
    }
  }, [install]);

  useEffect(() => {
    const held = run.current;
    held.mounted = true;
    void check(false, false);
    const visibleCheck = () => {
      if (!document.hidden) void check(false, false);
    };
    const focusCheck = () => {
      if (!document.hidden) void check(true, false);
    };
    const featureCheck = (event: Event) => {
      if ((event as CustomEvent).detail === "finance") visibleCheck();
    };
    const stopRefresh = onUiEvent(UI_EVENTS.refresh, visibleCheck);
    const stopFeature = onUiEvent(UI_EVENTS.featureChange, featureCheck);
    window.addEventListener("focus", focusCheck);
    document.addEventListener("visibilitychange", focusCheck);
    const timer = window.setInterval(() => {
      if (document.hidden) return;
      const status = String(held.state?.status ?? "");
      const waiting = WAITING.has(status);
      const retry = Number(held.state?.retryAfter);
      const due = waiting ? Math.max(TICK_MS, Number.isFinite(retry) ? retry * 1000 : 0) : SETTLED_DUE_MS;
      if (Date.now() - held.checkedAt >= due) void check(waiting, false);
    }, TICK_MS);
    return () => {
      held.mounted = false;
      held.generation += 1;
      stopRefresh();
      stopFeature();
      window.removeEventListener("focus", focusCheck);
      document.removeEventListener("visibilitychange", focusCheck);
      window.clearInterval(timer);
    };
  }, [check]);

  const accept = useCallback((next: Row) => {
    run.current.generation += 1;
    install(next);
  }, [install]);
  const refresh = useCallback(() => check(true, true), [check]);
  const open = useCallback(() => {
    setDialogOpen(true);
    void check(true, true);
  }, [check]);
  const closeDialog = useCallback(() => setDialogOpen(false), []);

  const value = useMemo<Qualification>(() => {
    const verified = state?.verified === true;
    return {
      state, error, busy, verified,
      ready: state?.canAcceptOrders === true && !error,
      next: nextStep(state, error),
      refresh, open, accept,
    };
  }, [state, error, busy, refresh, open, accept]);
  return (
    <QualificationContext.Provider value={value}>
      {children}
      {dialogOpen ? (
        <Suspense fallback={null}>
          <RealnameDialog accountId={accountId} state={state} error={error} busy={busy} accept={accept} refresh={refresh} onClose={closeDialog} />
        </Suspense>
      ) : null}
    </QualificationContext.Provider>
  );
}
