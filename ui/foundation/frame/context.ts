import { createContext, useContext, useRef, useSyncExternalStore } from "react";
import type { WriteOnceRunner } from "../api";
import type { RouteParams } from "../overlays";
import type { SessionAccount } from "../session";
import type { ToastKind } from "../toast";
import type { WorkspaceState, WorkspaceStore } from "../workspace-data";
import type { FrameRoute } from "./route";
import type { FrameTables } from "./tables";

export type Row = Record<string, unknown>;

/** The frame's operations. Their identities never change while the frame lives. */
export interface FrameActions {
  go: (target: string, params?: RouteParams) => void;
  open: (overlay: string, params?: RouteParams) => void;
  close: () => void;
  notify: (text: string, kind?: ToastKind) => void;
  selectOrder: (orderId: string) => void;
  /** Reloads the workspace data; after a write it waits for nothing older than the write. */
  refresh: () => Promise<void>;
  /** An order action through the write-once runner; the answer must be the same order. */
  act: (action: string, body: Row, orderId: string) => Promise<Row | null>;
  /** Puts a confirmed order first in the list and selects it. */
  takeOrder: (order: Row) => Row;
  /** Writes one saved record at once, ahead of any load in flight. */
  putRecord: (key: string, value: unknown) => void;
  /** The write-once runner of this account and workspace. */
  runner: WriteOnceRunner;
}

/** What changes only when the route or the chosen order changes. */
export interface FrameLocation extends FrameRoute {
  /** The order chosen last (stored per account), or null. */
  storedOrder: string | null;
}

export interface FrameValue {
  tables: FrameTables;
  account: SessionAccount;
  store: WorkspaceStore;
  actions: FrameActions;
}

export const FrameContext = createContext<FrameValue | null>(null);
export const FrameLocationContext = createContext<FrameLocation | null>(null);

function useFrameValue(): FrameValue {
  const value = useContext(FrameContext);
  if (!value) throw new Error("frame hooks are used inside a workspace frame only");
  return value;
}

export function useFrameActions(): FrameActions {
  return useFrameValue().actions;
}

export function useFrameValueTables(): FrameTables {
  return useFrameValue().tables;
}

export function useFrameAccount(): SessionAccount {
  return useFrameValue().account;
}

export function useFrameLocation(): FrameLocation {
  const value = useContext(FrameLocationContext);
  if (!value) throw new Error("frame hooks are used inside a workspace frame only");
  return value;
}

/**
 * A value derived from the workspace data. `shape` runs only when the picked input changed
 * identity (unchanged answers keep theirs), and the caller redraws only when the result did.
 */
export function useFrameData<I, T>(pick: (state: WorkspaceState) => I, shape: (input: I) => T, key = ""): T {
  const { store } = useFrameValue();
  const cache = useRef<{ input: I; key: string; output: T } | null>(null);
  const read = () => {
    const input = pick(store.snapshot());
    const held = cache.current;
    if (held && held.key === key && Object.is(held.input, input)) return held.output;
    const output = shape(input);
    cache.current = { input, key, output };
    return output;
  };
  return useSyncExternalStore(store.subscribe, read, read);
}

function isRow(value: unknown): value is Row {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function rowsOf(value: unknown): Row[] {
  return Array.isArray(value) ? value.filter(isRow) : [];
}

const EMPTY: Row = Object.freeze({}) as Row;

/** First load done, and the text of the last failed load (empty after a good one). */
export function useFrameStatus(): { ready: boolean; error: string } {
  const ready = useFrameData((state) => state.ready, (value) => value);
  const error = useFrameData((state) => state.error, (value) => value);
  return { ready, error };
}

export function useOrders(): Row[] {
  return useFrameData((state) => state.data.orders, rowsOf);
}

/**
 * One order: by id, or without one the frame's selected order (the route's, else the stored
 * choice, else the first). Redraws only when that order changed.
 */
export function useOrder(id?: string | null): Row | null {
  const { params, storedOrder } = useFrameLocation();
  const wanted = id || params.order || storedOrder || null;
  return useFrameData(
    (state) => state.data.orders,
    (orders) => {
      const list = rowsOf(orders);
      if (!wanted) return list[0] ?? null;
      return list.find((order) => String(order.id) === wanted) ?? null;
    },
    wanted ?? "",
  );
}

/** The workspace record (`records`, `notices`, `reviews` …). */
export function useWorkspaceRecord(): Row {
  return useFrameData((state) => state.data.workspace, (value) => (isRow(value) ? value : EMPTY));
}

/** One saved record of the account (`favorite`, `edit-profile` …), or null. */
export function useRecord(key: string): unknown {
  return useFrameData(
    (state) => state.data.workspace,
    (value) => {
      const records = isRow(value) && isRow(value.records) ? value.records : EMPTY;
      return key in records ? records[key] : null;
    },
    key,
  );
}

/** Any other part of the workspace data by name, shaped by the caller (keep `shape` pure). */
export function usePart<T>(name: string, shape: (value: unknown) => T): T {
  return useFrameData((state) => state.data[name], shape, name);
}
