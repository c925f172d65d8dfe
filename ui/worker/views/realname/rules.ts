// What the real-name dialog decides without the service: the ID number as typed, its check,
// the status labels and which body the dialog shows.
export type Row = Record<string, unknown>;

export const UNCONFIRMED_CREATE = "请求结果尚未确认，正在查询原认证记录。请勿重复提交。";
export const UNCONFIRMED_RESTART = "操作结果待确认，请先刷新原认证状态。";
export const NOT_CONFIGURED = "认证服务暂未配置完成，请联系平台管理员。";

const LABELS: Record<string, string> = {
  verified: "已实名认证",
  pending: "等待支付宝验证",
  initializing: "正在创建认证",
  unknown: "认证结果待确认",
  failed: "认证未通过",
  expired: "认证已过期",
  unverified: "未实名认证",
};

export function statusLabel(status: unknown): string {
  return typeof status === "string" && LABELS[status] ? LABELS[status] : "正在读取认证状态";
}

const WAITING = new Set(["pending", "initializing", "unknown"]);
export const isWaiting = (state: Row | null): boolean => state !== null && WAITING.has(String(state.status));

/** Spaces dropped and letters upper-cased as the worker types. */
export function typedIdNumber(text: string): string {
  return text.replace(/\s+/g, "").toUpperCase();
}

const WEIGHTS = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2];
const CHECK = "10X98765432";

/** What is wrong with an ID number (already typed through typedIdNumber), or "". */
export function idNumberProblem(id: string): string {
  if (id.length !== 18) return "身份证号码须为18位";
  if (!/^\d{17}[\dX]$/.test(id)) return "身份证号码前17位须为数字，最后一位为数字或X";
  let sum = 0;
  for (let i = 0; i < 17; i += 1) sum += Number(id[i]) * WEIGHTS[i];
  if (id[17] !== CHECK[sum % 11]) return "身份证号码校验位不正确（按 GB 11643 校验），请核对后重新填写";
  return "";
}

export type Body = "question" | "success" | "waiting" | "form" | "result" | "loading";

/** Which body the dialog shows: the first that applies. */
export function bodyOf(state: Row | null, question: string, refill: boolean): Body {
  if (question) return "question";
  if (!state) return "loading";
  if (state.verified === true) return "success";
  if (isWaiting(state)) return "waiting";
  if (state.status === "unverified" || refill) return "form";
  return "result";
}

/** The awaiting flag and its error end once the state says something definite. */
export function settlesAwaiting(state: Row | null): boolean {
  if (!state) return false;
  return state.verified === true || (typeof state.qrUrl === "string" && state.qrUrl !== "") || state.status === "failed" || state.status === "expired";
}

/** The intro text above the body. */
export function introText(state: Row | null): string {
  if (state?.verified === true) return "本人身份验证已通过，接单资格按当前押金要求和账号状态核验。";
  if (state?.depositExempt === true) return "后台已设免押金，仍需完成本人身份验证后再核验接单资格。";
  if (state?.depositPaid === true) return "保证金已足额缴纳，完成本人身份验证后再核验接单资格。";
  return "使用本人身份完成验证，并满足当前押金要求后接单。";
}

const SHANGHAI = new Intl.DateTimeFormat("zh-CN", {
  timeZone: "Asia/Shanghai", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23",
});

export function shanghaiTime(value: unknown): string {
  if (typeof value !== "string" || !value) return "—";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? "—" : SHANGHAI.format(date);
}

/** A new filling's requestId. */
export function newRequestId(): string {
  return crypto.randomUUID();
}

// A creation whose answer was lost keeps its requestId here until a definite answer, so a
// reopened dialog (or a reload) repeats the same request instead of filing a second attempt.
const pendingKey = (accountId: string) => `orvex:realname:${accountId}`;

export function readPendingRequest(accountId: string): string {
  try {
    return globalThis.sessionStorage?.getItem(pendingKey(accountId)) ?? "";
  } catch {
    return "";
  }
}

export function keepPendingRequest(accountId: string, requestId: string): void {
  try {
    globalThis.sessionStorage?.setItem(pendingKey(accountId), requestId);
  } catch {
    // Without storage the id still lives in the dialog for this filling.
  }
}

export function dropPendingRequest(accountId: string): void {
  try {
    globalThis.sessionStorage?.removeItem(pendingKey(accountId));
  } catch {
    // Nothing kept, nothing to drop.
  }
}
