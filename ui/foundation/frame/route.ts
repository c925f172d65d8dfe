import { openParams, type OverlayDef, type RouteParams } from "../overlays";
import { resolveView } from "../routing";
import type { FrameTables, PageDef } from "./tables";

export const FOREIGN_TARGET = "请从对应客户端打开此功能";

const ORDER_PAGES = new Set(["order", "payment", "chat"]);

export interface FrameRoute {
  page: PageDef;
  params: RouteParams;
}

/** The page and query a route shows; anything that is not a page of this workspace shows the first. */
export function resolvePage(tables: FrameTables, route: string): FrameRoute {
  const { view, query } = resolveView(tables.workspace, route, tables.pages.map((page) => page.path));
  const params: RouteParams = {};
  for (const [key, value] of query) if (!(key in params)) params[key] = value;
  return { page: tables.pages.find((page) => page.path === view) ?? tables.pages[0], params };
}

export interface OrderLike {
  id?: unknown;
  [field: string]: unknown;
}

/** The order the frame works on: the route's, else the stored selection, else the first. */
export function selectedOrder<T extends OrderLike>(orders: readonly T[], routeOrder: string | undefined, stored: string | null): T | null {
  const wanted = routeOrder || stored;
  if (wanted) return orders.find((order) => String(order.id) === wanted) ?? null;
  return orders[0] ?? null;
}

export type GoDecision = { refused: true } | { refused: false; path: string; query: RouteParams };

/**
 * Where `go` leads: only pages of this workspace; the chosen order rides along to the order
 * pages and to order-bound overlays unless the target names one.
 */
export function goDecision(tables: FrameTables, target: string, params: RouteParams, chosenOrder: string | null): GoDecision {
  const segments = target.split("/").filter(Boolean);
  if (segments[0] !== tables.workspace) return { refused: true };
  const query = { ...params };
  const page = segments[1] ?? "";
  const wantsOrder = ORDER_PAGES.has(page) || (query.overlay !== undefined && tables.orderBound.has(query.overlay));
  if (wantsOrder && !query.order && chosenOrder) query.order = chosenOrder;
  return { refused: false, path: segments.join("/"), query };
}

/** Query for opening `overlay` on the current page, or null when it cannot bind an order. */
export function openDecision(tables: FrameTables, overlay: string, current: RouteParams, params: RouteParams, stored: string | null, firstOrder: string | null): RouteParams | null {
  return openParams({ current, overlay, params, orderBound: tables.orderBound.has(overlay), fallbackOrder: stored || firstOrder });
}

/** The overlay the route asks for, when the frame may show it now. */
export function shownOverlay(tables: FrameTables, state: { ready: boolean; params: RouteParams; hasOrder: boolean; page: PageDef }): OverlayDef | null {
  const id = state.params.overlay;
  const def = id ? tables.overlays.find((entry) => entry.id === id) : undefined;
  if (!state.ready || !def) return null;
  if (def.role !== tables.workspace && def.role !== "all") return null;
  if (tables.orderBound.has(def.id) && !state.hasOrder) return null;
  if (tables.ownPageOnly?.has(def.id) && state.page.path !== def.page) return null;
  return def;
}

/** The page's words of the window title; the site content adds the brand name. */
export function pageTitleWords(tables: FrameTables, pageTitle: string): string {
  return [pageTitle, tables.label].filter(Boolean).join(" · ");
}
