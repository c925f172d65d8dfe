import { useCallback, useMemo, useRef, useState } from "react";
import { apiRequest, confirmOrder, raiseUiEvent, UI_EVENTS, writeOnce } from "../api";
import { queryText, withoutTransient, type RouteParams } from "../overlays";
import { navigate, useCurrentRoute } from "../routing";
import type { SessionAccount } from "../session";
import type { ToastKind } from "../toast";
import { mergeOrder, useWorkspaceCycle, type WorkspaceStore } from "../workspace-data";
import type { FrameActions, FrameLocation, FrameValue, Row } from "./context";
import { FOREIGN_TARGET, goDecision, openDecision, resolvePage } from "./route";
import { readStored, writeStored } from "./storage";
import type { FrameTables } from "./tables";

/** Session-store key of the order chosen last, per workspace and account. */
export const selectedOrderKey = (workspace: string, accountId: string) => `orvex:order:${workspace}:${accountId}`;

export interface FrameModel {
  value: FrameValue;
  location: FrameLocation;
  store: WorkspaceStore;
}

/**
 * The generic frame: route → page, the workspace data cycle, the chosen order and the stable
 * operations every view uses. A workspace brings its tables; remount per account.
 */
export function useFrameModel(tables: FrameTables, account: SessionAccount, notify: (text: string, kind?: ToastKind) => void): FrameModel {
  const accountId = String(account.id);
  const route = useCurrentRoute();
  const { page, params } = useMemo(() => resolvePage(tables, route), [tables, route]);
  const store = useWorkspaceCycle(tables.parts);
  const orderKey = selectedOrderKey(tables.workspace, accountId);
  const [storedOrder, setStoredOrder] = useState(() => readStored(orderKey));
  const [runner] = useState(() => writeOnce({ role: tables.workspace, id: accountId }));

  // Operations read the latest route through a ref so that their identity stays stable.
  const latest = useRef({ page, params, storedOrder });
  latest.current = { page, params, storedOrder };

  const selectOrder = useCallback((orderId: string) => {
    writeStored(orderKey, orderId);
    setStoredOrder(orderId);
  }, [orderKey]);

  const go = useCallback((target: string, extra: RouteParams = {}) => {
    const { params: current, storedOrder: stored } = latest.current;
    const decision = goDecision(tables, target, extra, current.order || stored || null);
    if (decision.refused) {
      notify(FOREIGN_TARGET, "error");
      return;
    }
    navigate(decision.path, queryText(decision.query));
  }, [tables, notify]);

  const open = useCallback((overlay: string, extra: RouteParams = {}) => {
    const { page: current, params: currentParams, storedOrder: stored } = latest.current;
    const orders = store.snapshot().data.orders;
    const first = Array.isArray(orders) && orders[0]?.id !== undefined ? String(orders[0].id) : null;
    const next = openDecision(tables, overlay, currentParams, extra, stored, first);
    if (next) navigate(`${tables.workspace}/${current.path}`, queryText(next));
  }, [tables, store]);

  const close = useCallback(() => {
    const { page: current, params: currentParams } = latest.current;
    navigate(`${tables.workspace}/${current.path}`, queryText(withoutTransient(currentParams)));
  }, [tables]);

  const refresh = useCallback(() => store.load(), [store]);

  const takeOrder = useCallback((order: Row): Row => {
    store.update("orders", (current) => mergeOrder(current, order));
    selectOrder(String(order.id));
    raiseUiEvent(UI_EVENTS.refresh);
    return order;
  }, [store, selectOrder]);

  const act = useCallback(async (action: string, body: Row, orderId: string): Promise<Row | null> => {
    const key = [orderId, action, JSON.stringify(body)].join(":");
    // The answer is checked inside the task: one that fails the check leaves the outcome
    // unknown, so the runner keeps the requestId for the retry.
    const result = await runner.run(key, async (requestId) =>
      confirmOrder(
        await apiRequest(`/api/orders/${encodeURIComponent(orderId)}/actions/${encodeURIComponent(action)}`, { method: "POST", body: { ...body, requestId } }),
        orderId,
      ),
    );
    return result === null ? null : takeOrder(result);
  }, [runner, takeOrder]);

  const putRecord = useCallback((key: string, value: unknown) => {
    store.update("workspace", (current) => {
      const record = typeof current === "object" && current !== null ? (current as Row) : {};
      const saved = typeof record.records === "object" && record.records !== null ? (record.records as Row) : {};
      return { ...record, records: { ...saved, [key]: value } };
    });
  }, [store]);

  const actions = useMemo<FrameActions>(
    () => ({ go, open, close, notify, selectOrder, refresh, act, takeOrder, putRecord, runner }),
    [go, open, close, notify, selectOrder, refresh, act, takeOrder, putRecord, runner],
  );
  const value = useMemo<FrameValue>(() => ({ tables, account, store, actions }), [tables, account, store, actions]);
  const location = useMemo<FrameLocation>(() => ({ page, params, storedOrder }), [page, params, storedOrder]);
  return { value, location, store };
}
