import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest, isConnectionFailure, raiseUiEvent, sessionToken, UI_EVENTS } from "../../../foundation/api";
import { loadErrorText, raiseFeatureChange, visiblePoller } from "../../../foundation/feature-data";
import { useFrameActions, type Row } from "../../../foundation/frame";
import { checkReconcileAnswer, checkStatus, MESSAGES, type CancellationState, type CancellationStatus } from "./cancellation";

export interface StatusRead {
  status: CancellationStatus | null;
  error: string;
  reread: () => void;
  /** A cancellation confirmed by a write; it wins over reads that started before it. */
  adopt: (cancellation: CancellationState, at: number) => void;
}

/**
 * Reads the cancellation status of one order at once, every 3 s while the window is visible,
 * and on focus; one read at a time. Answers of an earlier order or opening are dropped.
 */
export function useCancellationStatus(orderId: string): StatusRead {
  const [status, setStatus] = useState<CancellationStatus | null>(null);
  const [error, setError] = useState("");
  const busy = useRef(false);
  const generation = useRef(0);
  const confirmedAt = useRef(0);

  const read = useCallback(() => {
    if (busy.current || !orderId) return;
    busy.current = true;
    const mine = generation.current;
    const started = Date.now();
    apiRequest(`/api/orders/${encodeURIComponent(orderId)}/cancellation`, { timeoutMs: 12_000 }).then(
      (answer) => {
        if (mine !== generation.current) return;
        const checked = checkStatus(answer, orderId);
        if (!checked.ok) {
          setError(checked.message);
          return;
        }
        // A read that started before a confirmed write cannot take its place.
        if (started < confirmedAt.current) return;
        setError("");
        setStatus(checked.status);
      },
      (failure) => {
        if (mine !== generation.current) return;
        setError(isConnectionFailure(failure) ? MESSAGES.statusNetwork : loadErrorText(failure));
      },
    ).finally(() => {
      if (mine === generation.current) busy.current = false;
    });
  }, [orderId]);

  useEffect(() => {
    generation.current += 1;
    busy.current = false;
    setStatus(null);
    setError("");
    read();
    const poller = visiblePoller(3000, () => read());
    poller.restart();
    return () => {
      generation.current += 1;
      poller.stop();
    };
  }, [read]);

  const adopt = useCallback((cancellation: CancellationState, at: number) => {
    confirmedAt.current = at;
    setStatus((current) => (current ? { ...current, cancellation } : current));
  }, []);

  return { status, error, reread: read, adopt };
}

/** "核查原支付与退款": one reconcile at a time; the answer is checked and merged. */
export function useReconcile(orderId: string, after: () => void) {
  const { takeOrder, refresh } = useFrameActions();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const busy = useRef(false);
  const run = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    setError("");
    const token = sessionToken();
    try {
      const answer = await apiRequest<Row>(`/api/orders/${encodeURIComponent(orderId)}/cancellation/reconcile`, { method: "POST", body: {}, timeoutMs: 20_000 });
      // The account changed while it ran: the answer is not this session's.
      if (token !== sessionToken()) return;
      const order = checkReconcileAnswer(answer, orderId);
      if (!order) {
        setError(MESSAGES.reconcileReceipt);
        return;
      }
      takeOrder(order);
      raiseFeatureChange("promotions");
      raiseUiEvent(UI_EVENTS.refresh);
      void refresh();
    } catch (failure) {
      if (token !== sessionToken()) return;
      setError(isConnectionFailure(failure) ? MESSAGES.reconcileNetwork : loadErrorText(failure));
    } finally {
      busy.current = false;
      setRunning(false);
      after();
    }
  }, [orderId, takeOrder, refresh, after]);
  return { run, running, error };
}
