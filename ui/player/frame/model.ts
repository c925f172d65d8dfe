import { useCallback, useMemo, useRef, useState } from "react";
import { apiRequest, confirmOrder, raiseUiEvent, UI_EVENTS, writeOnce } from "../../foundation/api";
import { loadErrorText, useFeatureData } from "../../foundation/feature-data";
import { queryText, withoutTransient, type RouteParams } from "../../foundation/overlays";
import { navigate, useCurrentRoute } from "../../foundation/routing";
import type { SessionAccount } from "../../foundation/session";
import type { ToastKind } from "../../foundation/toast";
import { mergeOrder, useWorkspaceData, type WorkspacePart } from "../../foundation/workspace-data";
import type { PlayerWorkspace, Row } from "./context";
import { makeApplyAction } from "./dispatcher";
import { FOREIGN_TARGET, goDecision, openDecision, resolveBooking, resolvePage, selectedOrder, shapeCatalog, shapeWorkers, type BookingSelection } from "./rules";
import { couponKey, orderKey, readBooking, readStored, writeBooking, writeStored } from "./selection";

export const PLAYER_PARTS: readonly WorkspacePart[] = [
  { name: "orders", path: "/api/orders" },
  { name: "workspace", path: "/api/workspace" },
  { name: "workers", path: "/api/workers", fullOnly: true },
  { name: "catalog", path: "/api/catalog", fullOnly: true },
];

export const PROMOTIONS_PATH = "/api/promotions?includeFirstOrder=true&explainUnavailable=true";
export const BANNERS_INTERVAL_MS = 30_000;

function isRow(value: unknown): value is Row {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function rows(value: unknown): Row[] {
  return Array.isArray(value) ? value.filter(isRow) : [];
}

function withoutFiles(values: Row): Row {
  const { files: _files, ...rest } = values;
  return rest;
}

export interface ModelInput {
  account: SessionAccount;
  logout: () => Promise<void> | void;
  notify: (text: string, kind?: ToastKind) => void;
}

/** The player frame's state and operations, offered to every page through the context. */
export function usePlayerModel({ account, logout, notify }: ModelInput): PlayerWorkspace {
  const accountId = String(account.id);
  const route = useCurrentRoute();
  const { page, params } = useMemo(() => resolvePage(route), [route]);
  const data = useWorkspaceData(PLAYER_PARTS);
  const { store } = data;
  const [storedOrder, setStoredOrder] = useState(() => readStored(orderKey(accountId)));
  const [marketSelection, setSelection] = useState(() => readBooking(accountId));
  const [selectedCoupon, setCoupon] = useState(() => readStored(couponKey(accountId)));
  const [runner] = useState(() => writeOnce({ role: "user", id: accountId }));

  const feature = { role: "user", accountId };
  const promotions = useFeatureData<Row | null>({ ...feature, path: PROMOTIONS_PATH, initial: null, feature: "promotions", read: (answer) => (isRow(answer) ? answer : null) });
  const bannerData = useFeatureData<Row | null>({ ...feature, path: "/api/banners", initial: null, feature: "banners", intervalMs: BANNERS_INTERVAL_MS, read: (answer) => (isRow(answer) ? answer : null) });
  const giftStore = useFeatureData<Row | null>({ ...feature, path: "/api/gifts", initial: null, feature: "gifts", read: (answer) => (isRow(answer) ? answer : null) });
  const recruitment = useFeatureData<Row[]>({ ...feature, path: "/api/applications", initial: [], feature: "applications", read: rows });

  const orders = useMemo(() => rows(data.data.orders), [data.data.orders]);
  const workspace = isRow(data.data.workspace) ? data.data.workspace : null;
  const records = useMemo(() => (isRow(workspace?.records) ? (workspace!.records as Row) : {}), [workspace]);
  const people = useMemo(() => shapeWorkers(data.data.workers), [data.data.workers]);
  const marketServices = useMemo(() => shapeCatalog(data.data.catalog), [data.data.catalog]);
  const order = selectedOrder(orders, params.order, storedOrder);
  const booking = useMemo(() => resolveBooking(marketSelection, marketServices, people, orders), [marketSelection, marketServices, people, orders]);

  // Operations read the latest values through a ref so that their identity stays stable.
  const latest = useRef({ page, params, orders, order, storedOrder, workspace, marketSelection, selectedCoupon });
  latest.current = { page, params, orders, order, storedOrder, workspace, marketSelection, selectedCoupon };

  const selectOrder = useCallback((orderId: string) => {
    writeStored(orderKey(accountId), orderId);
    setStoredOrder(orderId);
  }, [accountId]);

  const go = useCallback((target: string, extra: RouteParams = {}) => {
    const { params: current, storedOrder: stored } = latest.current;
    const decision = goDecision(target, extra, current.order || stored || null);
    if (decision.refused) {
      notify(FOREIGN_TARGET, "error");
      return;
    }
    navigate(decision.path, queryText(decision.query));
  }, [notify]);

  const open = useCallback((overlay: string, extra: RouteParams = {}) => {
    const { page: current, params: currentParams, storedOrder: stored, orders: list } = latest.current;
    const first = list[0]?.id !== undefined ? String(list[0].id) : null;
    const next = openDecision(overlay, currentParams, extra, stored, first);
    if (next) navigate(`user/${current.path}`, queryText(next));
  }, []);

  const close = useCallback(() => {
    const { page: current, params: currentParams } = latest.current;
    navigate(`user/${current.path}`, queryText(withoutTransient(currentParams)));
  }, []);

  const refresh = useCallback(() => store.load(), [store]);

  // Only a confirmed order record gets here: the check ran inside the write's task.
  const takeOrder = useCallback((result: Row): Row => {
    store.update("orders", (current) => mergeOrder(current, result));
    selectOrder(String(result.id));
    raiseUiEvent(UI_EVENTS.refresh);
    return result;
  }, [store, selectOrder]);

  const act = useCallback(async (action: string, body: Row, orderId: string): Promise<Row | null> => {
    const key = [orderId, action, JSON.stringify(body)].join(":");
    const result = await runner.run(key, async (requestId) =>
      confirmOrder(
        await apiRequest(`/api/orders/${encodeURIComponent(orderId)}/actions/${encodeURIComponent(action)}`, { method: "POST", body: { ...body, requestId } }),
        orderId,
      ),
    );
    return result === null ? null : takeOrder(result);
  }, [runner, takeOrder]);

  const addOrder = useCallback(async (values: Row): Promise<string | null> => {
    const { marketSelection: selection, selectedCoupon: coupon } = latest.current;
    const body = {
      ...values,
      serviceId: selection.service.id ?? "",
      playId: "",
      coupon: Boolean(coupon),
      couponId: coupon ?? "",
      expectedAmount: values.amount,
    };
    const result = await runner.run(`create:${JSON.stringify(body)}`, async (requestId) =>
      confirmOrder(await apiRequest("/api/orders", { method: "POST", body: { ...body, requestId } })),
    );
    return result === null ? null : String(takeOrder(result).id);
  }, [runner, takeOrder]);

  const putRecord = useCallback((key: string, value: unknown) => {
    store.update("workspace", (current) => {
      const record = isRow(current) ? current : {};
      const saved = isRow(record.records) ? record.records : {};
      return { ...record, records: { ...saved, [key]: value } };
    });
  }, [store]);

  const savePref = useCallback(async (key: string, values: Row): Promise<unknown> => {
    const answer = await apiRequest(`/api/preferences/${encodeURIComponent(key)}`, { method: "PUT", body: withoutFiles(values) });
    putRecord(key, answer);
    if (key === "game-profile") void store.load();
    if (key === "edit-profile") raiseUiEvent(UI_EVENTS.identity);
    if (key === "schedule") raiseUiEvent(UI_EVENTS.bookingTime, `${String(values["服务日期"] ?? "")} ${String(values["开始时间"] ?? "")}`);
    return answer;
  }, [putRecord, store]);

  const favorite = useCallback(async (name: string, enabled: boolean) => {
    try {
      await savePref("favorite", { name, enabled });
      notify(enabled ? "已收藏打手" : "已取消收藏");
    } catch (error) {
      notify(loadErrorText(error), "error");
    }
  }, [savePref, notify]);

  const applyAction = useMemo(() => makeApplyAction({
    accountId,
    params: () => latest.current.params,
    order: () => latest.current.order,
    logout,
    open,
    close,
    go,
    notify,
    act,
    savePref,
    post: (path, body) => apiRequest(path, { method: "POST", body }),
    reload: () => void store.load(),
  }), [accountId, logout, open, close, go, notify, act, savePref, store]);

  const setMarketSelection = useCallback((change: (current: BookingSelection) => BookingSelection) => {
    setSelection((current) => {
      const next = change(current);
      writeBooking(accountId, next);
      return next;
    });
  }, [accountId]);

  const setSelectedCoupon = useCallback((couponId: string | null) => {
    writeStored(couponKey(accountId), couponId);
    setCoupon(couponId || null);
  }, [accountId]);

  const setAvatar = useCallback((record: Row) => putRecord("account-avatar", record), [putRecord]);

  const banners = rows(bannerData.data?.banners);
  return {
    account, page, params, go, open, close, notify, selectOrder, refresh, addOrder, act, applyAction, savePref, favorite, setAvatar,
    ready: data.ready, error: data.error, orders, order, workspace, records, people, marketServices,
    promos: promotions.data, promotionsReady: promotions.ready, promotionError: promotions.error, promotions,
    selectedCoupon, setSelectedCoupon,
    banners, bannerError: bannerData.error, bannerRevision: bannerData.data?.revision,
    giftStore, recruitment,
    marketSelection, booking, setMarketSelection,
    serviceServer: marketSelection.server, packageName: marketSelection.packageName,
    setServiceServer: (server) => setMarketSelection((current) => ({ ...current, server })),
    setPackageName: (name) => setMarketSelection((current) => ({ ...current, packageName: name })),
  };
}
