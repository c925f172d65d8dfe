// Pure rules of the worker's finance views: money and time texts, settlement timing, the
// withdrawable figure, the deposit guard, the withdrawal amount and the exit settlement's
// stored request and answers. Amounts are integer cents; typed yuan are parsed as text.
import { formatTime } from "../../../foundation/components";

export type Row = Record<string, unknown>;
export const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);
export const rowsOf = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((entry): entry is Row => asRow(entry) !== null) : []);
export const textOf = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
const intOf = (value: unknown): number => (typeof value === "number" && Number.isSafeInteger(value) ? value : 0);

/** "¥ " and the cents as yuan with two decimals, by integer arithmetic; absent counts as 0. */
export function centsText(value: unknown): string {
  const cents = typeof value === "number" && Number.isFinite(value) ? Math.round(value) : 0;
  const sign = cents < 0 ? "-" : "";
  const abs = Math.abs(cents);
  return `¥ ${sign}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, "0")}`;
}

export function timeText(value: unknown): string {
  return formatTime(value);
}

/** Basis points as a percentage, or "待确认" when absent. */
export function rateText(bps: unknown): string {
  if (typeof bps !== "number" || !Number.isFinite(bps)) return "待确认";
  return `${bps / 100}%`;
}

export const INCOME_STATUSES = ["结算期内", "到期入账中", "已结算", "售后冻结", "分配待配置", "待核验"] as const;

/** The service's "待结算" is shown as "到期入账中". */
export function shownStatus(row: Row): string {
  const status = textOf(row.status);
  return status === "待结算" ? "到期入账中" : status;
}

/** "还需 1小时2分钟" and the other remaining-time texts of a timing cell. */
export function remainingText(seconds: unknown): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return "时间待核验";
  if (seconds <= 0) return "已满结算周期";
  const minutes = Math.ceil(seconds / 60);
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  const rest = minutes % 60;
  return `还需 ${days ? `${days}天` : ""}${hours ? `${hours}小时` : ""}${rest ? `${rest}分钟` : ""}`;
}

/** The two lines of a settlement timing cell. */
export function timingCell(row: Row): { bold: string; small: string } {
  const status = shownStatus(row);
  if (status === "已结算") return { bold: "已结算入账", small: row.creditedAt ? timeText(row.creditedAt) : "保留原入账记录" };
  const bold = row.eligibleAt ? timeText(row.eligibleAt) : "到期时间待核验";
  const reason = textOf(row.settlementHoldReason);
  const remaining = row.settlementRemainingSeconds;
  const giftHeld = row.source === "gift" && status === "结算期内" && row.settlementTimingKnown === true
    && typeof remaining === "number" && remaining > 0 && (reason === "" || reason.startsWith("客户验收后需满"));
  if (giftHeld) return { bold, small: `礼物支付成功后需满${textOf(row.settlementDays)}天，且不得早于本笔原结算时间` };
  if (reason) return { bold, small: reason };
  if (row.settlementTimingKnown !== true) return { bold, small: "验收或支付时间证据不完整" };
  if (row.canSettle === true) return { bold, small: "到期，系统正在入账" };
  return { bold, small: remainingText(remaining) };
}

export interface Figure {
  label: string;
  cents: unknown;
  held: boolean;
}

/** The withdrawable figure shared by the workbench, income and withdrawals views. */
export function withdrawableFigure(state: Row): Figure {
  const balance = asRow(state.balance) ?? {};
  const held = intOf(balance.depositHeldAvailable);
  if (state.depositWithdrawalBlocked === true && held > 0) return { label: "已结算余额", cents: held, held: true };
  return { label: "可提现余额", cents: balance.netAvailable ?? balance.available, held: false };
}

// ---- deposit ----------------------------------------------------------------------------

export const DEFAULT_DEPOSIT_CENTS = 20000;

export function requiredDeposit(state: Row): number {
  const value = state.depositRequiredCents;
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0 ? value : DEFAULT_DEPOSIT_CENTS;
}

export function depositShortfall(state: Row): number {
  return Math.max(0, requiredDeposit(state) - intOf(state.depositCents));
}

const OPEN_RETURN = new Set(["待退审核", "退款处理中", "退款失败"]);

export function openReturn(state: Row): Row | null {
  return rowsOf(state.deposits).find((row) => row.kind === "退还" && OPEN_RETURN.has(textOf(row.status))) ?? null;
}

/** Why the deposit dialog may not open; "" when it may. */
export function depositGuard(state: Row, dialog: string): string {
  if (dialog !== "deposit-pay" && dialog !== "deposit-return") return "";
  if (dialog === "deposit-pay" && state.depositExempt === true) return "后台已设免押金，无需缴纳新的保证金。";
  if (openReturn(state)) return "已有退还申请，请先在保证金记录中查看进度。";
  if (dialog === "deposit-pay" && intOf(state.depositCents) >= requiredDeposit(state)) return "保证金已足额缴纳。";
  if (dialog === "deposit-return" && intOf(state.depositCents) <= 0) return "当前没有可退还的保证金。";
  return "";
}

export function depositStatusText(state: Row): string {
  const open = openReturn(state);
  if (open) return textOf(open.status);
  const short = depositShortfall(state) > 0;
  if (state.depositFromEarnings === true && short) return "佣金补缴中";
  if (state.depositExempt === true) return "免押金";
  if (short) return intOf(state.depositCents) > 0 ? "待补缴" : "待缴纳";
  return "已足额";
}

// ---- withdrawal -------------------------------------------------------------------------

export const MINIMUM_WITHDRAWAL_CENTS = 10000;

export type AmountCheck = { ok: true; cents: number; text: string } | { ok: false; error: string };

/** Reads a typed yuan amount as text: NFKC, trimmed, the first "," as ".", two decimals at most. */
export function parseWithdrawAmount(input: string, availableCents: number): AmountCheck {
  const text = input.normalize("NFKC").trim().replace(",", ".");
  if (!text) return { ok: false, error: "请输入提现金额。" };
  const match = /^(\d+)(?:\.(\d{1,2}))?$/.exec(text);
  if (!match || match[1].length > 12) return { ok: false, error: "请输入正确的金额，最多保留两位小数。" };
  const cents = Number(match[1]) * 100 + Number((match[2] ?? "").padEnd(2, "0"));
  if (cents < MINIMUM_WITHDRAWAL_CENTS) return { ok: false, error: "普通提现最低 100 元。" };
  if (cents > availableCents) return { ok: false, error: "提现金额超过可提现余额。" };
  return { ok: true, cents, text: `${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, "0")}` };
}

export type WithdrawBlocker = "deposit" | "account" | "balance" | "";

export function withdrawBlocker(state: Row): WithdrawBlocker {
  if (state.depositWithdrawalBlocked === true) return "deposit";
  const account = asRow(state.account);
  if (!account || (account.hasDetails !== true && state.sandbox !== true)) return "account";
  if (intOf(asRow(state.balance)?.available) < MINIMUM_WITHDRAWAL_CENTS) return "balance";
  return "";
}

export function accountText(account: unknown): string {
  const row = asRow(account);
  return row && row.channel ? `${textOf(row.channel)} · 尾号${textOf(row.tail)}` : "";
}

// ---- exit settlement --------------------------------------------------------------------

export const WITHDRAWAL_STATUSES = ["待审核", "待打款", "打款处理中", "打款失败", "已到账", "已驳回"];

export interface PendingExit {
  requestId: string;
  expectedAmountCents: number;
  note: string;
}

export const exitKey = (accountId: string) => `orvex:exit-settlement:${accountId}`;

/** The stored request of this account; a corrupt entry counts as none. */
export function readPendingExit(storage: Storage, accountId: string): PendingExit | null {
  let raw: string | null;
  try {
    raw = storage.getItem(exitKey(accountId));
  } catch {
    return null;
  }
  if (!raw) return null;
  try {
    const value = asRow(JSON.parse(raw));
    if (!value || typeof value.requestId !== "string" || !value.requestId || !Number.isSafeInteger(value.expectedAmountCents) || typeof value.note !== "string") return null;
    return { requestId: value.requestId, expectedAmountCents: value.expectedAmountCents as number, note: value.note };
  } catch {
    return null;
  }
}

export function writePendingExit(storage: Storage, accountId: string, pending: PendingExit | null): void {
  if (pending) storage.setItem(exitKey(accountId), JSON.stringify(pending));
  else storage.removeItem(exitKey(accountId));
}

export interface Precheck {
  canSettle: boolean;
  amountCents: number;
  blockers: Array<{ code: string; message: string }>;
  payee: Row | null;
}

export function readPrecheck(answer: unknown): Precheck | null {
  const row = asRow(answer);
  if (!row || typeof row.canSettle !== "boolean" || !Number.isSafeInteger(row.amountCents) || !Array.isArray(row.blockers)) return null;
  const payee = asRow(row.payee);
  if (row.canSettle && ((row.amountCents as number) <= 0 || payee?.hasDetails !== true)) return null;
  const blockers = rowsOf(row.blockers).map((entry) => ({ code: textOf(entry.code), message: textOf(entry.message) }));
  return { canSettle: row.canSettle, amountCents: row.amountCents as number, blockers, payee };
}

export type Receipt = { kind: "found"; withdrawal: Row } | { kind: "not-found" } | { kind: "invalid" } | { kind: "unknown" };

export function readReceipt(answer: unknown, accountId: string, pending: PendingExit): Receipt {
  const row = asRow(answer);
  if (!row || typeof row.found !== "boolean") return { kind: "unknown" };
  if (!row.found) return { kind: "not-found" };
  const w = asRow(row.withdrawal);
  const valid = w !== null && typeof w.id === "string" && w.id !== "" && String(w.workerId) === accountId
    && w.cents === pending.expectedAmountCents && w.purpose === "exit_settlement" && WITHDRAWAL_STATUSES.includes(textOf(w.status));
  return valid ? { kind: "found", withdrawal: w } : { kind: "invalid" };
}
