import { resolveView } from "../../foundation/routing";
import { openParams, type RouteParams } from "../../foundation/overlays";
import { tierLabel } from "../../foundation/components";
import { ORDER_BOUND, PAGE_PATHS, PAGES, type PlayerPageDef } from "./tables";

export const FOREIGN_TARGET = "请从对应客户端打开此功能";
export const WORKSPACE_LABEL = "用户端";
export const DEFAULT_SERVER = "PC端 · QQ区";
export const DEFAULT_PACKAGE = "进阶双人";
export const PACKAGED_IMAGE = "club-brand.webp";
const ORDER_PAGES = new Set(["order", "payment", "chat"]);

export interface PlayerRoute {
  page: PlayerPageDef;
  params: RouteParams;
}

/** The page and query a route shows; anything that is not a player page shows the hall. */
export function resolvePage(route: string): PlayerRoute {
  const { view, query } = resolveView("user", route, PAGE_PATHS);
  const params: RouteParams = {};
  for (const [key, value] of query) if (!(key in params)) params[key] = value;
  return { page: PAGES.find((page) => page.path === view) ?? PAGES[0], params };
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
 * Where `go` leads: only player pages; the chosen order rides along to the order pages and
 * to order-bound overlays unless the target names one.
 */
export function goDecision(target: string, params: RouteParams, chosenOrder: string | null): GoDecision {
  const segments = target.split("/").filter(Boolean);
  if (segments[0] !== "user") return { refused: true };
  const query = { ...params };
  const page = segments[1] ?? "";
  const wantsOrder = ORDER_PAGES.has(page) || (query.overlay !== undefined && ORDER_BOUND.has(query.overlay));
  if (wantsOrder && !query.order && chosenOrder) query.order = chosenOrder;
  return { refused: false, path: segments.join("/"), query };
}

/** Query for opening `overlay` on the current page, or null when it cannot bind an order. */
export function openDecision(overlay: string, current: RouteParams, params: RouteParams, stored: string | null, firstOrder: string | null): RouteParams | null {
  return openParams({ current, overlay, params, orderBound: ORDER_BOUND.has(overlay), fallbackOrder: stored || firstOrder });
}

/** The page's words of the window title; the site content adds the brand name. */
export function pageTitleWords(pageTitle: string): string {
  return [pageTitle, WORKSPACE_LABEL].filter(Boolean).join(" · ");
}

type Row = Record<string, unknown>;

function rows(value: unknown): Row[] {
  return Array.isArray(value) ? value.filter((entry): entry is Row => typeof entry === "object" && entry !== null) : [];
}

/** Catalog services, each with its tags (or its category name as the only tag). */
export function shapeCatalog(value: unknown): Row[] {
  return rows(value).map((service) => ({
    ...service,
    tags: Array.isArray(service.tags) ? service.tags : [service.service].filter((name) => name !== undefined && name !== null),
  }));
}

/** Workers as pages see them: always an image and a tag. */
export function shapeWorkers(value: unknown): Row[] {
  return rows(value).map((worker) => {
    const certified = Array.isArray(worker.certifiedTags) ? worker.certifiedTags : [];
    return {
      ...worker,
      image: worker.avatar || worker.image || PACKAGED_IMAGE,
      tag: worker.tag || certified[0] || "认证打手",
    };
  });
}

export interface BookingSelection {
  service: {
    id?: string;
    workerId?: string;
    workerName?: string;
    desiredWorker?: string;
    reorderId?: string;
    bookingWorkers?: number;
  };
  server: string;
  packageName: string;
}

export interface ResolvedBooking {
  service: Row | null;
  worker: Row | null;
  desiredWorker: string;
  bookingWorkers: 1 | 2 | null;
  reorder: Row | null;
  available: boolean;
}

/** The booking selection against the loaded catalog, workers and orders. */
export function resolveBooking(selection: BookingSelection, catalog: readonly Row[], people: readonly Row[], orders: readonly Row[]): ResolvedBooking {
  const stored = selection.service;
  const service = stored.id ? catalog.find((entry) => String(entry.id) === stored.id) ?? null : catalog[0] ?? null;
  const worker = stored.workerId ? people.find((entry) => String(entry.id) === stored.workerId) ?? null : null;
  const desiredWorker = worker ? `指定${String(worker.name ?? "")} · ${tierLabel(worker.level)}` : stored.desiredWorker ?? "";
  const bookingWorkers = stored.bookingWorkers === 1 || stored.bookingWorkers === 2 ? stored.bookingWorkers : null;
  const reorder = stored.reorderId ? orders.find((order) => String(order.id) === stored.reorderId) ?? null : null;
  let available = service !== null && Array.isArray(service.packages) && service.packages.length > 0;
  if (available && stored.workerId) {
    const certified = Array.isArray(worker?.certifiedServices) ? (worker!.certifiedServices as unknown[]) : [];
    available = worker !== null && worker.canAcceptOrders === true && (worker.status === "可接单" || worker.status === "服务中") && certified.includes(service!.service);
  }
  return { service, worker, desiredWorker, bookingWorkers, reorder, available };
}

/** Unread chats plus unseen notices, as the bell shows them. */
export function unseenNotices(workspace: Row | null): number {
  return rows(workspace?.notices).filter((notice) => !notice.seen).length;
}
