import { tierLabel } from "../../foundation/components";

export const WORKSPACE_LABEL = "用户端";
export const DEFAULT_SERVER = "PC端 · QQ区";
export const DEFAULT_PACKAGE = "进阶双人";
export const PACKAGED_IMAGE = "club-brand.webp";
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
