import { createContext, useCallback, useContext, useMemo, useRef, useState } from "react";
import { apiRequest, confirmOrder, raiseUiEvent, UI_EVENTS } from "../../foundation/api";
import { loadErrorText, raiseFeatureChange } from "../../foundation/feature-data";
import { frameDispatchDeps, useFrameModel, useFrameData, useOrders, type FrameModel, type Row } from "../../foundation/frame";
import type { SessionAccount } from "../../foundation/session";
import type { ToastKind } from "../../foundation/toast";
import { makeApplyAction } from "./dispatcher";
import { resolveBooking, shapeCatalog, shapeWorkers, type BookingSelection, type ResolvedBooking } from "./rules";
import { readStored, writeStored } from "../../foundation/frame";
import { couponKey, readBooking, writeBooking } from "./selection";
import { PLAYER_TABLES } from "./tables";

function withoutFiles(values: Row): Row {
  const { files: _files, ...rest } = values;
  return rest;
}

/** The player's own operations beside the frame's; stable while the frame lives. */
export interface PlayerActions {
  addOrder: (values: Row) => Promise<string | null>;
  applyAction: (overlay: string, values: Row) => Promise<void>;
  savePref: (key: string, values: Row) => Promise<unknown>;
  favorite: (workerName: string, enabled: boolean) => Promise<void>;
  /** Writes the account avatar record at once, ahead of any load in flight. */
  setAvatar: (record: Row) => void;
  setMarketSelection: (change: (current: BookingSelection) => BookingSelection) => void;
  setSelectedCoupon: (couponId: string | null) => void;
  setServiceServer: (server: string) => void;
  setPackageName: (name: string) => void;
}

/** The booking and coupon choices, which survive a reload of the window. */
export interface PlayerChoices {
  marketSelection: BookingSelection;
  selectedCoupon: string | null;
}

export interface PlayerValue {
  actions: PlayerActions;
  choices: PlayerChoices;
}

export const PlayerContext = createContext<PlayerValue | null>(null);

function usePlayerValue(): PlayerValue {
  const value = useContext(PlayerContext);
  if (!value) throw new Error("player hooks are used inside the player frame only");
  return value;
}

export const usePlayerActions = (): PlayerActions => usePlayerValue().actions;
export const usePlayerChoices = (): PlayerChoices => usePlayerValue().choices;

/** Catalog services with their tags. */
export const useCatalog = (): Row[] => useFrameData((state) => state.data.catalog, shapeCatalog);
/** Workers with an image and a tag (`people` of the pages). */
export const usePeople = (): Row[] => useFrameData((state) => state.data.workers, shapeWorkers);

/** The booking selection against the loaded catalog, workers and orders. */
export function useBooking(): ResolvedBooking {
  const { marketSelection } = usePlayerChoices();
  const catalog = useCatalog();
  const people = usePeople();
  const orders = useOrders();
  return useMemo(() => resolveBooking(marketSelection, catalog, people, orders), [marketSelection, catalog, people, orders]);
}

export interface ModelInput {
  account: SessionAccount;
  logout: () => Promise<void> | void;
  notify: (text: string, kind?: ToastKind) => void;
}

/** The player frame: the generic frame with the player's tables, choices and dispatcher. */
export function usePlayerModel({ account, logout, notify }: ModelInput): { frame: FrameModel; player: PlayerValue } {
  const accountId = String(account.id);
  const frame = useFrameModel(PLAYER_TABLES, account, notify);
  const { store } = frame;
  const { open, close, go, act, takeOrder, putRecord, runner } = frame.value.actions;
  const [marketSelection, setSelection] = useState(() => readBooking(accountId));
  const [selectedCoupon, setCoupon] = useState(() => readStored(couponKey(accountId)));
  // Operations read the choices and the route when they run, so that their identity stays stable.
  const latest = useRef({ location: frame.location, marketSelection, selectedCoupon });
  latest.current = { location: frame.location, marketSelection, selectedCoupon };

  const addOrder = useCallback(async (values: Row): Promise<string | null> => {
    const { marketSelection, selectedCoupon } = latest.current;
    const body = {
      ...values,
      serviceId: marketSelection.service.id ?? "",
      playId: "",
      coupon: Boolean(selectedCoupon),
      couponId: selectedCoupon ?? "",
      expectedAmount: values.amount,
    };
    const result = await runner.run(`new:${JSON.stringify(body)}`, async (requestId) =>
      confirmOrder(await apiRequest("/api/orders", { method: "POST", body: { ...body, requestId } })),
    );
    if (result === null) return null;
    const order = takeOrder(result);
    // The coupon went with the order; the offers moved with it.
    if (order.couponId) {
      writeStored(couponKey(accountId), null);
      setCoupon(null);
    }
    raiseFeatureChange("promotions");
    return String(order.id);
  }, [runner, takeOrder, accountId]);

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

  const applyAction = useMemo(
    () => makeApplyAction(frameDispatchDeps({ close, go, act }, store, () => latest.current.location, { accountId, logout, open, notify, savePref })),
    [accountId, logout, open, close, go, notify, act, savePref, store],
  );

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
  const setServiceServer = useCallback((server: string) => setMarketSelection((current) => ({ ...current, server })), [setMarketSelection]);
  const setPackageName = useCallback((name: string) => setMarketSelection((current) => ({ ...current, packageName: name })), [setMarketSelection]);

  const actions = useMemo<PlayerActions>(
    () => ({ addOrder, applyAction, savePref, favorite, setAvatar, setMarketSelection, setSelectedCoupon, setServiceServer, setPackageName }),
    [addOrder, applyAction, savePref, favorite, setAvatar, setMarketSelection, setSelectedCoupon, setServiceServer, setPackageName],
  );
  const choices = useMemo<PlayerChoices>(() => ({ marketSelection, selectedCoupon }), [marketSelection, selectedCoupon]);
  const player = useMemo<PlayerValue>(() => ({ actions, choices }), [actions, choices]);
  return { frame, player };
}
