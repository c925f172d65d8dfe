// What the pool, "我的订单" and the order view derive from an order; pure, so the rules can be
// tested as tables.
import { orderQuantity } from "../../../foundation/components";

export type Row = Record<string, unknown>;

export interface CrewEntry {
  name: string;
  status: "invited" | "accepted";
}

const rows = (value: unknown): Row[] =>
  Array.isArray(value) ? value.filter((entry): entry is Row => typeof entry === "object" && entry !== null && !Array.isArray(entry)) : [];
const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);

export const OPEN_STATUSES = ["待接单", "待打手确认"];
export const MY_ORDER_TABS = ["全部", "待接单", "待打手确认", "已接单", "服务中", "待验收", "待补充凭证", "已完成", "售后中", "退款处理中", "退款失败", "已退款", "已取消"];
export const POOL_TABS = ["全部", "待接单", "待打手确认"];

export function requiredCount(order: Row): number {
  return Number(order.requiredWorkers) === 2 ? 2 : 1;
}

// Polling keeps unchanged orders as the same objects, so the crew is read once per order
// however many rules and cells ask for it.
const rosters = new WeakMap<Row, readonly CrewEntry[]>();

/** The crew: participants (or the legacy single worker), named, without later duplicates, at most the seats. */
export function roster(order: Row): readonly CrewEntry[] {
  let crew = rosters.get(order);
  if (!crew) {
    crew = Object.freeze(readRoster(order));
    rosters.set(order, crew);
  }
  return crew;
}

function readRoster(order: Row): CrewEntry[] {
  const required = requiredCount(order);
  let candidates: Row[] = [];
  if (Array.isArray(order.participants)) candidates = rows(order.participants);
  else if (typeof order.worker === "string" && order.worker && order.worker !== "待分配" && order.status !== "待付款") {
    candidates = [{ name: order.worker, status: order.status === "待打手确认" ? "invited" : "accepted" }];
  }
  const seen = new Set<string>();
  const out: CrewEntry[] = [];
  for (const entry of candidates) {
    const name = typeof entry.name === "string" ? entry.name : "";
    if (!name || name === "待分配" || seen.has(name)) continue;
    if (entry.status !== "invited" && entry.status !== "accepted") continue;
    seen.add(name);
    out.push({ name, status: entry.status });
    if (out.length >= required) break;
  }
  return out;
}

export const acceptedCount = (order: Row): number => roster(order).filter((entry) => entry.status === "accepted").length;
export const crewStatus = (order: Row, actor: string): CrewEntry["status"] | null => roster(order).find((entry) => entry.name === actor)?.status ?? null;
export const inCrew = (order: Row, actor: string): boolean => crewStatus(order, actor) !== null;
export const isOpenStatus = (order: Row): boolean => OPEN_STATUSES.includes(String(order.status ?? ""));
export const reservationOf = (order: Row): Row | null => asRow(order.teammateReservation);

/** Whether the actor may take a seat of this order from the pool. */
export function hasOpenSeat(order: Row, actor: string): boolean {
  const reservation = String(reservationOf(order)?.status ?? "");
  return order.dispatchMode !== "manual"
    && !["pending", "declined", "expired"].includes(reservation)
    && isOpenStatus(order)
    && !inCrew(order, actor)
    && roster(order).length < requiredCount(order);
}

/** A dispatch invitation to the actor, still to be answered. */
export const isInvited = (order: Row, actor: string): boolean => crewStatus(order, actor) === "invited" && isOpenStatus(order);

/** The fixed-teammate reservation waiting for this account. */
export function teammateInvitationFor(order: Row, accountId: string): string | null {
  const reservation = reservationOf(order);
  if (!reservation || reservation.status !== "pending" || String(reservation.teammateId) !== accountId) return null;
  return typeof reservation.invitationId === "string" ? reservation.invitationId : null;
}

export interface PrimaryAction {
  overlay?: string;
  label: string;
}

/** The order view's primary action for the actor, else the badge shown in its place. */
export function primaryAction(order: Row, actor: string, accountId = ""): PrimaryAction {
  const status = String(order.status ?? "");
  const mine = crewStatus(order, actor);
  if ((mine === "invited" && isOpenStatus(order)) || (teammateInvitationFor(order, accountId) && isOpenStatus(order))) {
    return { overlay: "dispatch-response", label: "处理本人派单" };
  }
  if (mine === null) return hasOpenSeat(order, actor) ? { overlay: "accept-order", label: "确认接单" } : { label: status };
  if (mine !== "accepted") return { label: status };
  switch (status) {
    case "已接单": return { overlay: "start-service", label: "开始服务" };
    case "服务中": return { overlay: "completion", label: "提交结单" };
    case "待补充凭证": return { overlay: "resubmit", label: "补充凭证" };
    case "待验收": return { label: "等待客户验收" };
    case "待接单":
    case "待打手确认": return { label: "等待其他打手确认" };
    default: return { label: status };
  }
}

/** The requests an accepted worker may file: only while "已接单" or "服务中". */
export const canFileRequests = (order: Row, actor: string): boolean =>
  crewStatus(order, actor) === "accepted" && ["已接单", "服务中"].includes(String(order.status ?? ""));

// ---- the pool's filters -------------------------------------------------------------------

export interface PoolFilters {
  type: string;
  server: string;
  minAmount: string;
  duration: string;
}

export const ALL_TYPES = "全部服务";
export const ALL_SERVERS = "全部区服";
export const DURATIONS = ["全部时长", "按份订单", "1小时以内", "2小时以内", "3小时以内"];
export const NO_FILTERS: PoolFilters = { type: ALL_TYPES, server: ALL_SERVERS, minAmount: "", duration: DURATIONS[0] };

export const serviceType = (order: Row): string => String(order.service ?? "").split(" · ")[0];

/** The quantity label ("2 小时", "3 份"). */
export const quantityText = (order: Row): string => orderQuantity(order);
export const isHourly = (order: Row): boolean => order.billingUnit !== "item";

export function matchesFilters(order: Row, filters: PoolFilters): boolean {
  if (filters.type !== ALL_TYPES && serviceType(order) !== filters.type) return false;
  if (filters.server !== ALL_SERVERS && String(order.server ?? "") !== filters.server) return false;
  const min = Number(filters.minAmount || 0);
  if (Number.isFinite(min) && min > 0 && !(Number(order.amount) >= min)) return false;
  const d = filters.duration;
  if (d === "按份订单") return !isHourly(order);
  const limit = d === "1小时以内" ? 1 : d === "2小时以内" ? 2 : d === "3小时以内" ? 3 : 0;
  if (limit) {
    if (!isHourly(order)) return false;
    const hours = parseInt(quantityText(order), 10);
    return Number.isFinite(hours) && hours <= limit;
  }
  return true;
}

export const extraFilterSet = (filters: PoolFilters): boolean => filters.minAmount !== "" || filters.duration !== DURATIONS[0];

export function distinct(values: readonly string[]): string[] {
  return [...new Set(values.filter(Boolean))];
}

// ---- money ------------------------------------------------------------------------------

export const yuan = (cents: number): string => `¥${(cents / 100).toFixed(2)}`;

/** "个人预计收入": the settled figure, else the estimate, else the income status. */
export function incomeText(order: Row): string {
  const income = asRow(order.workerIncome);
  if (typeof income?.netCents === "number") return yuan(income.netCents);
  if (typeof order.estimatedNetCents === "number") return `预计 ${yuan(order.estimatedNetCents)}`;
  if (typeof income?.status === "string" && income.status) return income.status;
  return requiredCount(order) === 2 ? "分配待配置" : "验收时核算";
}

export const amountCents = (order: Row): number => Math.round(Number(order.amount) * 100) || 0;
