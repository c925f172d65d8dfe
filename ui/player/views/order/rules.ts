// What the player's order pages derive from an order record: the status vocabulary and the
// actions each status offers, the roster, the money lines and the rules fixed at ordering.
// Pure functions, shared by the order list, the order page and the after-sales centre.

type Row = Record<string, unknown>;

/** The thirteen statuses in the order of the list filter. */
export const ORDER_STATUSES = [
  "待付款", "待接单", "待打手确认", "已接单", "服务中", "待验收", "已完成",
  "售后中", "待补充凭证", "退款处理中", "退款失败", "已退款", "已取消",
] as const;

const CANCELLABLE = new Set(["待付款", "待接单", "待打手确认", "已接单"]);
const AFTER_SALE_OPEN = new Set(["待接单", "待打手确认", "已接单", "服务中", "待验收", "待补充凭证", "已完成"]);

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function num(value: unknown): number | null {
  if (value === null || value === undefined || value === "") return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

function rows(value: unknown): Row[] {
  return Array.isArray(value) ? value.filter((entry): entry is Row => typeof entry === "object" && entry !== null) : [];
}

export interface Participant {
  id: string;
  name: string;
  status: "invited" | "accepted";
}

export interface Roster {
  required: 1 | 2;
  participants: Participant[];
  accepted: number;
}

/** Who serves the order, normalised the same way wherever workers are shown. */
export function normaliseRoster(order: Row): Roster {
  const required: 1 | 2 = Number(order.requiredWorkers) === 2 ? 2 : 1;
  let source: Row[];
  if (Array.isArray(order.participants)) source = rows(order.participants);
  else {
    const worker = text(order.worker).trim();
    source = worker && worker !== "待分配" && order.status !== "待付款"
      ? [{ id: "", name: worker, status: order.status === "待打手确认" ? "invited" : "accepted" }]
      : [];
  }
  const seen = new Set<string>();
  const participants: Participant[] = [];
  for (const person of source) {
    const name = text(person.name).trim();
    const status = person.status;
    if (!name || name === "待分配" || (status !== "invited" && status !== "accepted") || seen.has(name)) continue;
    seen.add(name);
    participants.push({ id: text(person.id), name, status });
    if (participants.length === required) break;
  }
  return { required, participants, accepted: participants.filter((p) => p.status === "accepted").length };
}

/** The refundable amount in yuan: `refundableAmount`, else the order amount. */
export function refundableAmount(order: Row): number {
  return num(order.refundableAmount) ?? num(order.amount) ?? 0;
}

export function notStarted(order: Row): boolean {
  return order.serviceStarted !== true && order.resumeAfterAssignment !== true && (num(order.progress) ?? 0) === 0;
}

export interface OrderActions {
  cancel: boolean;
  rejectCompletion: boolean;
  refund: boolean;
  complaint: boolean;
  refundDetail: boolean;
}

/** The operations block's buttons for the order as it stands. */
export function availableActions(order: Row): OrderActions {
  const status = text(order.status);
  const open = AFTER_SALE_OPEN.has(status);
  return {
    cancel: CANCELLABLE.has(status) && notStarted(order),
    rejectCompletion: status === "待验收",
    refund: open && refundableAmount(order) > 0,
    complaint: open && !order.warrantyOrderId,
    refundDetail: Boolean(order.afterSale),
  };
}

export type BannerAction = "acceptance" | "payment" | "renewal" | "finished" | null;

/** The status banner: title, text and the action it offers. */
export function statusBanner(order: Row): { title: string; text: string; action: BannerAction } {
  const status = text(order.status);
  const titles: Record<string, string> = {
    待验收: "服务已提交，请查看结单凭证",
    服务中: "服务正在进行中",
    待接单: "正在等待打手接单",
    已完成: "本次服务已完成",
  };
  let action: BannerAction = null;
  if (status === "待验收") action = "acceptance";
  else if (status === "待付款") action = "payment";
  else if (status === "服务中" && canRenew(order)) action = "renewal";
  else if (status === "已完成" && !order.warrantyOf) action = "finished";
  return {
    title: titles[status] ?? status,
    text: status === "待验收" ? "结单提交不代表完成，客户确认验收后才能进入结算。" : "所有服务记录会保存在订单中，遇到问题可申请平台协助。",
    action,
  };
}

/** One-click extension: not for warranty orders, customer-service orders or once-a-day packages. */
export function canRenew(order: Row): boolean {
  return !order.warrantyOf && order.source !== "offline" && order.oncePerDay !== true;
}

function yuan(cents: number): string {
  return `${(cents / 100).toFixed(2)} 元`;
}

/** The money lines of "订单信息" (label, value), in display order. */
export function moneyLines(order: Row): Array<[string, string]> {
  const lines: Array<[string, string]> = [];
  const memberCents = num(order.memberDiscountCents);
  if (memberCents !== null && memberCents > 0) {
    lines.push(["会员方案", text(order.memberPlan) || "—"]);
    lines.push(["会员优惠", yuan(memberCents)]);
  }
  const rule = order.appliedPriceRule && typeof order.appliedPriceRule === "object" ? (order.appliedPriceRule as Row) : null;
  if (rule) {
    lines.push(["成交价格规则", `${text(rule.id)} · ${text(rule.name)}`]);
    lines.push(["规则调价", `${((num(rule.totalCents) ?? 0) / 100).toFixed(2)} 元`]);
  }
  const amount = num(order.amount) ?? 0;
  lines.push(["订单金额", `¥ ${amount.toFixed(2)}`]);
  const original = num(order.originalPaymentCents);
  if (original !== null) {
    const amountCents = Math.round(amount * 100);
    lines.push(["原渠道实付", yuan(original)]);
    lines.push([amountCents >= original ? "线下净补收" : "线下净退还", yuan(Math.abs(amountCents - original))]);
  }
  return lines;
}

/** "本单服务约定": the terms and the rules fixed when the order was placed. */
export function orderRulesTable(order: Row): Array<[string, string]> {
  const terms = order.serviceTerms && typeof order.serviceTerms === "object" ? (order.serviceTerms as Row) : {};
  const rules = order.orderRules && typeof order.orderRules === "object" ? (order.orderRules as Row) : {};
  const n = (key: string) => {
    const value = num(rules[key]);
    return value !== null && value > 0 ? value : null;
  };
  const either = (key: string, present: (value: number) => string, absent: string) => {
    const value = n(key);
    return value === null ? absent : present(value);
  };
  const parallel = num(order.parallelLimit) || n("maxParallel");
  return [
    ["履约标准", text(terms.standard) || "—"],
    ["售后约定", text(terms.refundPolicy) || "—"],
    ["付款时限", either("paymentMinutes", (v) => `${v} 分钟`, "不限时")],
    ["派单邀请", either("invitationMinutes", (v) => `${v} 分钟`, "不自动释放")],
    ["服务时限", either("serviceHours", (v) => `${v} 小时`, "未设时限")],
    ["客户验收", either("acceptanceHours", (v) => `${v} 小时后自动验收`, "由客户确认")],
    ["售后申请", either("afterSaleDays", (v) => `${v} 天内可申请退款`, "未设申请期限")],
    ["取消约定", rules.allowCancel ? "服务开始前可申请取消" : "付款后需联系平台处理"],
    ["结算周期", either("settlementDays", (v) => `${v} 天`, "验收后进入待结算")],
    ["打手同时接单上限", parallel ? `${parallel} 单` : "不限"],
  ];
}

/** "服务时间": the booked time without its year, then the duration. */
export function serviceTime(order: Row): string {
  return `${text(order.time).slice(5)} ${text(order.duration)}`.trim();
}

/** The list's roster cell, line by line. */
export function rosterLines(order: Row): string[] {
  const roster = normaliseRoster(order);
  const lines = [`${roster.required}人接单 · 已确认 ${roster.accepted}/${roster.required}`];
  if (roster.participants.length === 0) lines.push("等待匹配打手");
  for (const p of roster.participants) lines.push(`${p.name} · ${p.status === "accepted" ? "已接受" : "待确认"}`);
  const short = roster.required - roster.participants.length;
  if (roster.participants.length > 0 && short > 0) lines.push(`还缺${short}人`);
  return lines;
}

/** Orders the after-sales centre lists. */
export function inAfterSales(order: Row): boolean {
  const cancellation = order.cancellation && typeof order.cancellation === "object" ? (order.cancellation as Row) : null;
  return Boolean(order.afterSale) || Boolean(cancellation?.state) || ["售后中", "退款处理中", "已退款", "退款失败"].includes(text(order.status));
}

const SETTLING = new Set(["售后中", "退款处理中", "退款失败"]);

export function afterSaleFigures(orders: readonly Row[]): { active: number; failed: number; resolved: number; history: number } {
  let active = 0, failed = 0, resolved = 0, history = 0;
  for (const order of orders) {
    const status = text(order.status);
    const decision = order.afterSale && typeof order.afterSale === "object" ? (order.afterSale as Row).decision : null;
    if (status === "售后中" || status === "退款处理中") active += 1;
    if (status === "退款失败") failed += 1;
    if (status === "已退款" || (decision && !SETTLING.has(status))) resolved += 1;
    history += 1 + rows(order.previousAfterSales).length;
  }
  return { active, failed, resolved, history };
}

/** The after-sales table's status cell. */
export function afterSaleStatus(order: Row): string {
  const status = text(order.status);
  const decision = order.afterSale && typeof order.afterSale === "object" ? text((order.afterSale as Row).decision) : "";
  return decision && !SETTLING.has(status) && status !== "已退款" ? decision : status;
}

export function afterSaleAmount(order: Row): number {
  const cents = order.afterSale && typeof order.afterSale === "object" ? num((order.afterSale as Row).requestedCents) : null;
  return cents !== null ? cents / 100 : num(order.refundAmount) ?? 0;
}

export type RepeatPlan =
  | { kind: "refused"; message: string; toHall: boolean }
  | { kind: "checkout"; service: { id: string; reorderId: string; workerId?: string; workerName?: string; desiredWorker?: string }; packageName: string; server: string };

/** "再次下单": the booking selection that repeats this order, or why it cannot be booked again. */
export function repeatPlan(order: Row, catalog: readonly Row[], people: readonly Row[], tierLabel: (level: unknown) => string): RepeatPlan {
  const service = catalog.find((entry) => text(entry.id) === text(order.serviceId)) ?? null;
  const packages = service && Array.isArray(service.packages) ? rows(service.packages) : [];
  const pack = packages.find((p) => text(p.name) === text(order.packageName) && p.enabled !== false) ?? null;
  const preferred = text(order.preferredId);
  const worker = preferred ? people.find((entry) => text(entry.id) === preferred) ?? null : null;
  if (order.profileOffer && service) {
    const certified = Array.isArray(worker?.certifiedServices) ? (worker!.certifiedServices as unknown[]) : [];
    const available = worker !== null && (worker.status === "可接单" || worker.status === "服务中") && certified.includes(service.service);
    if (!available) return { kind: "refused", message: "原指定打手已不可预约", toHall: false };
  }
  if (!service || !pack) return { kind: "refused", message: "原服务或套餐已下架，请重新选择", toHall: true };
  const selection: { id: string; reorderId: string; workerId?: string; workerName?: string; desiredWorker?: string } = { id: text(service.id), reorderId: text(order.id) };
  if (worker) {
    selection.workerId = text(worker.id);
    selection.workerName = text(worker.name);
    selection.desiredWorker = `指定${text(worker.name)} · ${tierLabel(worker.level)}`;
  }
  return { kind: "checkout", service: selection, packageName: text(order.packageName), server: text(order.server) };
}
