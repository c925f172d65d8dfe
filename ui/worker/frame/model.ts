import { createContext, useCallback, useContext, useMemo, useRef } from "react";
import { apiRequest, raiseUiEvent, UI_EVENTS } from "../../foundation/api";
import { frameDispatchDeps, rowsOf, selectedOrder, useFrameData, useFrameModel, type FrameModel } from "../../foundation/frame";
import type { RouteParams } from "../../foundation/overlays";
import type { SessionAccount } from "../../foundation/session";
import type { ToastKind } from "../../foundation/toast";
import { makeApplyAction } from "./dispatcher";
import { nextStep, type NextStep, type Qualification, type Row } from "./qualification";
import { WORKER_TABLES } from "./tables";

export const QUALIFICATION_PENDING = "正在核验接单资格，请稍后重试。";
const QUALIFIED_OVERLAYS = new Set(["accept-order", "dispatch-response"]);

/** The worker's own operations beside the frame's; stable while the frame lives. */
export interface WorkerActions {
  applyAction: (overlay: string, values: Row) => Promise<void>;
  savePref: (key: string, values: Row) => Promise<unknown>;
  /** Opens an overlay; taking and answering dispatches wait for the qualification. */
  open: (overlay: string, params?: RouteParams) => void;
  /** Carries out the qualification's next step (or the one of a given state). */
  performNext: (step?: NextStep) => void;
}

export const WorkerContext = createContext<WorkerActions | null>(null);

export function useWorkerActions(): WorkerActions {
  const value = useContext(WorkerContext);
  if (!value) throw new Error("worker hooks are used inside the worker frame only");
  return value;
}

/** The workers list (`people`). */
export const usePeople = (): Row[] => useFrameData((state) => state.data.workers, rowsOf);

export interface ModelInput {
  account: SessionAccount;
  logout: () => Promise<void> | void;
  notify: (text: string, kind?: ToastKind) => void;
  qualification: Qualification;
}

/** The worker frame: the generic frame with the worker's tables, dispatcher and qualification gate. */
export function useWorkerModel({ account, logout, notify, qualification }: ModelInput): { frame: FrameModel; worker: WorkerActions } {
  const accountId = String(account.id);
  const frame = useFrameModel(WORKER_TABLES, account, notify);
  const { store } = frame;
  const { open: frameOpen, close, go, act, putRecord } = frame.value.actions;
  const latest = useRef({ location: frame.location, qualification });
  latest.current = { location: frame.location, qualification };

  const performNext = useCallback((step?: NextStep) => {
    const { qualification: q } = latest.current;
    const next = step ?? q.next;
    if (next.target === "refresh") void q.refresh();
    else if (next.target === "realname") q.open();
    else go(`worker/${next.target}`);
  }, [go]);

  const open = useCallback((overlay: string, params?: RouteParams) => {
    const { qualification: q } = latest.current;
    if (QUALIFIED_OVERLAYS.has(overlay) && !q.ready) {
      const order = selectedOrder(rowsOf(store.snapshot().data.orders), params?.order || latest.current.location.params.order, latest.current.location.storedOrder);
      const reason = order && typeof order.acceptanceBlockedReason === "string" ? order.acceptanceBlockedReason : "";
      notify(q.error || reason || QUALIFICATION_PENDING, "error");
      performNext();
      return;
    }
    frameOpen(overlay, params);
  }, [frameOpen, notify, performNext, store]);

  const savePref = useCallback(async (key: string, values: Row): Promise<unknown> => {
    const { files: _files, ...body } = values;
    const answer = await apiRequest(`/api/preferences/${encodeURIComponent(key)}`, { method: "PUT", body });
    putRecord(key, answer);
    raiseUiEvent(UI_EVENTS.refresh);
    return answer;
  }, [putRecord]);

  const applyAction = useMemo(() => makeApplyAction({
    ...frameDispatchDeps({ close, go, act }, store, () => latest.current.location, { accountId, logout, open, notify, savePref }),
    recheck: () => latest.current.qualification.refresh(),
    openRealname: () => latest.current.qualification.open(),
    perform: (state) => performNext(nextStep(state, "")),
  }), [accountId, logout, open, close, go, notify, act, savePref, store, performNext]);

  const worker = useMemo<WorkerActions>(() => ({ applyAction, savePref, open, performNext }), [applyAction, savePref, open, performNext]);
  return { frame, worker };
}
