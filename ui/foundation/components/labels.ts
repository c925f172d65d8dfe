// Display rules shared by both workspaces: tiers, billing units, badge tones, money, paging.

const tierNames: Record<string, string> = { B: "域主", A: "界主", S: "不朽" };

/** Player-facing rank name of a worker tier; anything unknown is shown as it is. */
export function tierLabel(value: unknown): string {
  const text = value == null ? "" : String(value);
  const code = text.endsWith("级") ? text.slice(0, -1) : text;
  return tierNames[code] ?? text;
}

/** Order of tiers in choices. */
export const tierOrder: readonly string[] = ["S级", "A级", "B级", "娱乐"];

export function unitLabel(billingUnit: unknown): string {
  return billingUnit === "item" ? "份" : "小时";
}

function numberOr(value: unknown, fallback: number): number {
  if (value === null || value === undefined || value === "") return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

/** Quantity of a service for a count (default 1): pieces, or its hours times the count. */
export function quantityLabel(
  service: { billingUnit?: unknown; hours?: unknown },
  count: number = 1,
): string {
  if (service.billingUnit === "item") return `${count} 份`;
  return `${numberOr(service.hours, 1) * count} 小时`;
}

export interface QuantityOrder {
  serviceQuantity?: unknown;
  billingUnit?: unknown;
  quantity?: unknown;
  packageHours?: unknown;
  duration?: unknown;
}

export function orderQuantity(order: QuantityOrder): string {
  if (order.serviceQuantity !== undefined && order.serviceQuantity !== null && order.serviceQuantity !== "") {
    return String(order.serviceQuantity);
  }
  const quantity = numberOr(order.quantity, 1);
  if (order.billingUnit === "item") return `${quantity} 份`;
  let hours = numberOr(order.packageHours, Number.NaN);
  if (!Number.isFinite(hours)) {
    const lead = /^\s*(\d+)/.exec(order.duration == null ? "" : String(order.duration));
    hours = lead ? Number(lead[1]) : 1;
  }
  return `${hours * quantity} 小时`;
}

export type BadgeTone = "red" | "muted" | "amber" | "green" | "blue";

const toneRules: ReadonlyArray<[BadgeTone, readonly string[]]> = [
  ["red", ["失败", "驳回", "风险", "限制", "拒绝"]],
  ["muted", ["停用", "取消", "下架", "休息", "草稿", "离线", "结束"]],
  ["amber", ["待", "审核中", "冻结", "服务中", "处理中", "补证", "进行中"]],
  ["green", ["可接", "已完成", "已通过", "正常", "已结算", "成功", "已发布", "在线", "已上架", "生效", "已到账", "已退款", "认证"]],
];

/** Tone of a status badge from its text; the first matching rule wins. */
export function badgeTone(text: string): BadgeTone {
  for (const [tone, words] of toneRules) {
    if (words.some((word) => text.includes(word))) return tone;
  }
  return "blue";
}

/** "¥ " and the amount (yuan) with two decimals. */
export function formatMoney(amount: unknown): string {
  return `¥ ${numberOr(amount, 0).toFixed(2)}`;
}

/** Unread counts above 99 are shown as "99+". */
export function countText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export interface PageSlice {
  pageCount: number;
  page: number;
  start: number;
  end: number;
}

export const PAGE_SIZE = 7;

export function paginate(itemCount: number, page: number, pageSize: number = PAGE_SIZE): PageSlice {
  const pageCount = Math.max(1, Math.ceil(itemCount / pageSize));
  const current = Math.min(Math.max(1, Math.trunc(page) || 1), pageCount);
  return { pageCount, page: current, start: (current - 1) * pageSize, end: current * pageSize };
}

const SHANGHAI_TIME = new Intl.DateTimeFormat("en-CA", {
  timeZone: "Asia/Shanghai", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23",
});

/** A time in the Asia/Shanghai zone, "YYYY-MM-DD HH:mm" on a 24-hour clock; "—" when missing or unreadable. */
export function formatTime(value: unknown): string {
  if (value === null || value === undefined || value === "") return "—";
  const date = new Date(typeof value === "number" || typeof value === "string" ? value : NaN);
  if (Number.isNaN(date.getTime())) return "—";
  const parts = Object.fromEntries(SHANGHAI_TIME.formatToParts(date).map((part) => [part.type, part.value]));
  return `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}`;
}
