// The cancellation status, its checks and the stored cancellation request. A reply that fails
// a check is treated as unconfirmed, never as success; the stored request keeps its requestId
// until the service has given a definite answer, so a retry can never cancel or refund twice.

type Row = Record<string, unknown>;

export type CancelKind = "automatic" | "aftersale";

export const AUTOMATIC_STATES = ["closing_payment", "refund_pending", "refunded", "refund_failed", "cancelled"] as const;
export const AFTERSALE_STATES = ["aftersale_pending", "aftersale_resolved", "refund_pending", "refunded", "refund_failed", "cancelled"] as const;
export const DONE_STATES = new Set(["refunded", "cancelled"]);

export const STATE_LABELS: Record<string, string> = {
  closing_payment: "正在确认关单与收款结果",
  refund_pending: "原路退款处理中",
  refunded: "已原路退款",
  refund_failed: "退款结果需继续核查",
  cancelled: "订单已取消",
};

export const REASONS = ["时间安排有变", "选错服务", "等待时间较长", "其他原因"] as const;

export const MESSAGES = {
  eligibilityUnverified: "暂无法核验取消条件，请重新读取。",
  progressUnverified: "取消进度暂无法核验，已保留原请求，请重新读取。",
  statusNetwork: "暂时无法读取取消进度，请检查网络后重试。",
  kindChanged: "接单或付款情况已变化，请重新确认当前取消方式。",
  automaticReceipt: "取消回执暂无法核验，请核对原订单进度。",
  aftersaleReceipt: "售后受理回执暂无法核验，已保留原请求，请核对进度。",
  unknownOutcome: "取消结果待确认。请先读取原订单进度；继续提交会复用原请求，不会新建退款。",
  reconcileReceipt: "原退款结果暂无法核验，请继续核查原记录。",
  reconcileNetwork: "暂时无法核对原退款，请检查网络后继续查询。",
} as const;

export interface Eligibility {
  kind: CancelKind;
  paid: boolean;
  canCancel: boolean;
  blockedReason: string;
  message: string;
  legacyEligible: boolean;
}

export interface CancellationState {
  kind: CancelKind;
  state: string;
  message: string;
  refundId: string;
}

export interface CancellationStatus {
  orderId: string;
  eligibility: Eligibility;
  cancellation: CancellationState | null;
}

/** A checked status, or the message that says why it cannot be used. */
export type StatusCheck = { ok: true; status: CancellationStatus } | { ok: false; message: string };

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function isRow(value: unknown): value is Row {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function allowedStates(kind: CancelKind): readonly string[] {
  return kind === "automatic" ? AUTOMATIC_STATES : AFTERSALE_STATES;
}

export function checkStatus(answer: unknown, orderId: string): StatusCheck {
  if (!isRow(answer) || answer.orderId !== orderId || !isRow(answer.eligibility)) return { ok: false, message: MESSAGES.eligibilityUnverified };
  const e = answer.eligibility;
  if ((e.kind !== "automatic" && e.kind !== "aftersale") || typeof e.paid !== "boolean" || typeof e.canCancel !== "boolean") {
    return { ok: false, message: MESSAGES.eligibilityUnverified };
  }
  const eligibility: Eligibility = {
    kind: e.kind, paid: e.paid, canCancel: e.canCancel, blockedReason: text(e.blockedReason), message: text(e.message), legacyEligible: e.legacyEligible === true,
  };
  let cancellation: CancellationState | null = null;
  if (answer.cancellation !== null && answer.cancellation !== undefined) {
    const c = answer.cancellation;
    if (!isRow(c) || c.kind !== eligibility.kind || !allowedStates(eligibility.kind).includes(text(c.state))) {
      return { ok: false, message: MESSAGES.progressUnverified };
    }
    cancellation = { kind: eligibility.kind, state: text(c.state), message: text(c.message), refundId: text(c.refundId) };
  }
  return { ok: true, status: { orderId, eligibility, cancellation } };
}

/** The answer to `cancel-order`: the order when it is the one asked for with an allowed cancellation. */
export function checkCancelAnswer(answer: unknown, orderId: string, kind: CancelKind): { ok: true; order: Row; cancellation: CancellationState } | { ok: false; message: string } {
  const fail = { ok: false as const, message: kind === "automatic" ? MESSAGES.automaticReceipt : MESSAGES.aftersaleReceipt };
  if (!isRow(answer) || String(answer.id ?? "") !== orderId || typeof answer.status !== "string" || !answer.status) return fail;
  const c = answer.cancellation;
  if (!isRow(c) || c.kind !== kind || !allowedStates(kind).includes(text(c.state))) return fail;
  return { ok: true, order: answer, cancellation: { kind, state: text(c.state), message: text(c.message), refundId: text(c.refundId) } };
}

/** The answer to a reconcile: the order with an automatic cancellation in one of its states. */
export function checkReconcileAnswer(answer: unknown, orderId: string): Row | null {
  if (!isRow(answer) || String(answer.id ?? "") !== orderId || typeof answer.status !== "string" || !answer.status) return null;
  const c = answer.cancellation;
  if (!isRow(c) || c.kind !== "automatic" || !(AUTOMATIC_STATES as readonly string[]).includes(text(c.state))) return null;
  return answer;
}

export interface StoredCancel {
  requestId: string;
  expectedKind: CancelKind;
  reason: string;
  note: string;
  取消原因: string;
  补充说明: string;
}

export function cancelKey(accountId: string, orderId: string): string {
  return `orvex:cancel:${accountId}:${orderId}`;
}

export function readStoredCancel(accountId: string, orderId: string): StoredCancel | null {
  try {
    const raw = globalThis.sessionStorage?.getItem(cancelKey(accountId, orderId));
    if (!raw) return null;
    const value = JSON.parse(raw) as unknown;
    if (!isRow(value) || typeof value.requestId !== "string" || !value.requestId) return null;
    if (value.expectedKind !== "automatic" && value.expectedKind !== "aftersale") return null;
    const reason = text(value.reason);
    const note = text(value.note);
    return { requestId: value.requestId, expectedKind: value.expectedKind, reason, note, 取消原因: reason, 补充说明: note };
  } catch {
    return null;
  }
}

export function newStoredCancel(kind: CancelKind, reason: string, note: string): StoredCancel {
  return { requestId: globalThis.crypto.randomUUID(), expectedKind: kind, reason, note, 取消原因: reason, 补充说明: note };
}

/** Written before the request is sent: a lost answer must find the same requestId again. */
export function writeStoredCancel(accountId: string, orderId: string, request: StoredCancel): void {
  globalThis.sessionStorage?.setItem(cancelKey(accountId, orderId), JSON.stringify(request));
}

export function clearStoredCancel(accountId: string, orderId: string): void {
  globalThis.sessionStorage?.removeItem(cancelKey(accountId, orderId));
}

/** The explanation above the form. */
export function explanation(e: Eligibility): string {
  if (e.blockedReason) return e.blockedReason;
  if (e.message) return e.message;
  if (e.kind === "aftersale") return "已有打手接单，将按原售后流程处理，需要平台核查。";
  return e.paid ? "暂未有打手接单，取消后自动按原支付渠道退款，无需后台审核。" : "取消未付款订单；如果有待确认收款，将先核查原支付结果。";
}

export function submitLabel(sending: boolean, stored: boolean, e: Eligibility | null): string {
  if (sending) return "正在提交…";
  if (stored) return "按原请求继续确认";
  if (e?.kind === "aftersale") return "提交取消售后申请";
  return e?.paid ? "取消并原路退款" : "确认取消订单";
}

/** Label and text of a cancellation's progress. */
export function progressText(cancellation: CancellationState | null, legacy: boolean): { label: string; text: string } {
  const label = (cancellation && STATE_LABELS[cancellation.state]) || (legacy ? "未接单取消可继续原路退款" : "正在读取取消进度");
  const message = cancellation?.message
    || (legacy ? "这是之前取消、尚未完成退款的未接单订单。点击继续后，将核对原支付和原退款记录，无需再等后台审核。" : "平台会按原支付记录处理，实际结果以支付渠道确认回执为准。");
  return { label, text: message };
}
