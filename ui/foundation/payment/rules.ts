// The payment panel's pure rules: names, money, the cashier address check, the countdown and
// the poll delays. The panel itself (PaymentPanel.tsx) only wires them to the service.

export type PaymentKind = "order" | "renewal" | "recharge" | "membership" | "gift" | "deposit";
export type Channel = "alipay" | "wechat" | "wallet";

export interface Attempt {
  id: string;
  state: "pending" | "paid" | "failed" | string;
  channel?: string;
  kind?: string;
  mode?: string;
  amountCents?: number;
  title?: string;
  expiresAt?: string;
  checkoutType?: string;
  qr?: unknown;
  /** The address a QR code is drawn for, when the service gives one instead of an image. */
  qrUrl?: unknown;
  canRetry?: boolean;
  failure?: { message?: string; code?: string; action?: string } | null;
  stateLabel?: string;
  stateText?: string;
  [key: string]: unknown;
}

export const CHANNEL_NAMES: Record<string, string> = { alipay: "支付宝", wechat: "微信支付", wallet: "账户余额" };
export const CALL_TIMEOUT_MESSAGE = "连接超时，暂未确认操作结果，请核对原付款单后重试。";
export const CASHIER_REFUSED = "二维码地址校验失败，请重新加载。";
export const DO_NOT_PAY_AGAIN = "请勿重复付款";

/** Only these kinds may be paid from the account balance. */
export const balanceAllowed = (kind: PaymentKind): boolean => kind === "order" || kind === "renewal";

/** "12.30" for 1230 cents. */
export const yuanText = (cents: number): string => (cents / 100).toFixed(2);

/** The price in yuan as cents, to the nearest cent. */
export const priceCents = (price: number): number => Math.round(price * 100);

export const isFinal = (attempt: Attempt | null): boolean => attempt !== null && attempt.state !== "pending";

/**
 * The attempt to show after an answer: an update of the shown attempt replaces it unless the
 * shown one is already final; an answer about another attempt is ignored while one is shown.
 */
export function mergeAttempt(shown: Attempt | null, update: Attempt): Attempt | null {
  if (shown === null) return update;
  if (shown.id !== update.id) return shown;
  return isFinal(shown) ? shown : update;
}

/** Whole seconds until `expiresAt`, never below 0; null without a readable time. */
export function secondsLeft(expiresAt: string | undefined, nowMs: number): number | null {
  if (!expiresAt) return null;
  const end = Date.parse(expiresAt);
  if (Number.isNaN(end)) return null;
  return Math.max(0, Math.ceil((end - nowMs) / 1000));
}

/** "mm:ss", minutes and seconds with two digits each. */
export function countdownText(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${String(minutes).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
}

/** The wait before the next status check: 3 s, doubled per failure in a row, at most 15 s. */
export function pollDelay(failuresInARow: number): number {
  return Math.min(15_000, 3_000 * 2 ** failuresInARow);
}

/** Hosts (with a port where configured) of the provider's open-API gateway, live and sandbox. */
export function gatewayHosts(configured: string | undefined): string[] {
  const text = (configured ?? "").trim();
  const list = text ? text.split(/[\s,]+/) : ["openapi.alipay.com", "openapi-sandbox.dl.alipaydev.com"];
  return list.filter(Boolean).map((host) => host.toLowerCase());
}

/**
 * Whether a page-pay address may be framed: HTTPS on a configured gateway host, nothing but
 * the host (a port only when the configured host names it), path /gateway.do, no repeated
 * query key, the page-pay method, a signature, and the QR mode the frame is sized for.
 */
export function cashierAddressOk(text: unknown, hosts: readonly string[]): boolean {
  if (typeof text !== "string") return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.username || url.password || url.hash || text.includes("#")) return false;
  if (!hosts.includes(url.host.toLowerCase())) return false;
  if (url.pathname !== "/gateway.do") return false;
  const keys = [...url.searchParams.keys()];
  if (new Set(keys).size !== keys.length) return false;
  if (url.searchParams.get("method") !== "alipay.trade.page.pay" || !url.searchParams.get("sign")) return false;
  let biz: unknown;
  try {
    biz = JSON.parse(url.searchParams.get("biz_content") ?? "");
  } catch {
    return false;
  }
  if (typeof biz !== "object" || biz === null) return false;
  const content = biz as Record<string, unknown>;
  return content.product_code === "FAST_INSTANT_TRADE_PAY" && content.qr_pay_mode === "4" &&
    content.qrcode_width === 240 && typeof content.out_trade_no === "string";
}

/** The balance choice's label; `amountCents` is what is to be paid. */
export function balanceLabel(balanceCents: number | null | undefined, amountCents: number, failed: boolean): string {
  if (failed) return "账户余额（暂未读取）";
  if (balanceCents === null || balanceCents === undefined) return "账户余额（读取中…）";
  return `账户余额 ¥${yuanText(balanceCents)}${balanceCents < amountCents ? "（余额不足）" : ""}`;
}

/** Title and text of an attempt that ended without payment. */
export function endedTexts(attempt: Attempt, countdownAtZero: boolean, retryAllowed: boolean): { title: string; text: string } {
  const action = attempt.failure?.action;
  return {
    title: countdownAtZero ? "付款已超时" : "本次支付已结束",
    text: action || (retryAllowed ? "当前支付单已关闭，可重新发起付款。" : "此订单已不能继续付款，请查看订单后重新下单。"),
  };
}

/** An error as panel text: the deadline of a 15 s / 30 s call says the outcome is open. */
export function panelErrorText(error: unknown, fallback = "操作未完成，请稍后重试。"): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (name === "TimeoutError") return CALL_TIMEOUT_MESSAGE;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message ? message : fallback;
}

/** A status from 400 to 499: the service refused for sure. */
export function definiteRefusal(error: unknown): boolean {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" && status >= 400 && status < 500;
}
