// The shape of a workspace's overlay table and the route rules every workspace shares.

export type OverlayKind = "modal" | "modal-wide" | "confirm";
export type OverlayFieldType = "text" | "select" | "textarea" | "number" | "upload" | "rating" | "date";

export interface OverlayField {
  label: string;
  type?: OverlayFieldType;
  options?: readonly string[];
}

export interface OverlayDef {
  id: string;
  title: string;
  /** `all` when other workspaces offer it too. */
  role: "user" | "worker" | "all";
  /** The page the overlay belongs to. */
  page?: string;
  kind: OverlayKind;
  fields?: readonly OverlayField[];
  submit?: string;
  description?: string;
}

export type RouteParams = Record<string, string>;

/** Keys that describe an open dialog and never outlive it. */
export const TRANSIENT_KEYS = ["overlay", "gift", "banner", "record", "application", "preview", "orderState"] as const;

export function withoutTransient(params: RouteParams): RouteParams {
  const kept: RouteParams = {};
  for (const [key, value] of Object.entries(params)) {
    if (!(TRANSIENT_KEYS as readonly string[]).includes(key)) kept[key] = value;
  }
  return kept;
}

export function queryText(params: RouteParams): string {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null) search.set(key, String(value));
  }
  return search.toString();
}

export interface OpenRequest {
  current: RouteParams;
  overlay: string;
  params?: RouteParams;
  /** True for overlays that act on one order. */
  orderBound: boolean;
  /** The selected order, else the first: used when neither params nor route name one. */
  fallbackOrder?: string | null;
}

/**
 * Query of the route that shows `overlay` over the current page: the current keys minus the
 * transient ones, then `params` and `overlay`; an order-bound overlay always names its order.
 * Null when an order-bound overlay has no order to bind to.
 */
export function openParams({ current, overlay, params = {}, orderBound, fallbackOrder }: OpenRequest): RouteParams | null {
  const next: RouteParams = { ...withoutTransient(current), ...params, overlay };
  if (orderBound) {
    const order = params.order || current.order || fallbackOrder;
    if (!order) return null;
    next.order = order;
  }
  return next;
}

export function findOverlay(table: readonly OverlayDef[], id: string | undefined | null): OverlayDef | undefined {
  return id ? table.find((entry) => entry.id === id) : undefined;
}
