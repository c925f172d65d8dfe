// The composer's pure rules: what is asked of the quote, how its answer is broken down, the
// start times on offer, the quantity field and the screenshots that may be attached.
import { quantityLabel } from "../../../foundation/components";

type Row = Record<string, unknown>;

export const SERVERS = ["PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"] as const;
export const NOW_OPTION = "立即开始 · 支付后匹配";
export const PLATFORM_PICK = "平台推荐 · 更快接单";
export const MAX_SCREENSHOT_BYTES = 2 * 1_048_576;
export const SCREENSHOT_TYPES = ["image/png", "image/jpeg", "image/webp"];

export interface Screenshot {
  name: string;
  data: string;
}

export interface ComposerValues {
  packageName: string;
  profileMode: string;  // a profile id or "manual"
  nick: string;
  uid: string;
  server: string;
  when: string;
  desired: string;
  workers: 1 | 2;
  quantity: number;
  urgent: boolean;
  note: string;
  screenshots: Screenshot[];
  agreed: boolean;
}

export interface Quote {
  amountCents: number;
  packageUnitCents?: number;
  tierExtraCents?: number;
  urgentCents?: number;
  discountCents?: number;
  firstOrderDiscount?: { payableBps?: number } | null;
  appliedPriceRule?: { name?: string; totalCents?: number } | null;
  memberDiscountPercent?: number;
  memberDiscountCents?: number;
  priceRuleKey?: string;
}

const money = (yuan: number) => `¥${yuan.toFixed(2)}`;
const num = (value: unknown, fallback = 0) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/** The quote request for the current values. */
export function quoteBody(serviceId: string, v: ComposerValues, couponId: string | null): Row {
  return {
    serviceId, packageName: v.packageName, playId: "", desired: v.desired, urgent: v.urgent, when: v.when,
    quantity: v.quantity, requiredWorkers: v.workers, coupon: Boolean(couponId), couponId: couponId ?? "",
  };
}

/** The creation body (the frame adds serviceId, playId, coupon, couponId, expectedAmount and requestId). */
export function creationBody(v: ComposerValues, quote: Quote, category: string): Row {
  const saved = v.profileMode !== "manual";
  return {
    packageName: v.packageName, urgent: v.urgent, nick: v.nick.trim(), gameUid: v.uid.trim(),
    profileSource: saved ? "saved" : "manual", gameProfileId: saved ? v.profileMode : "",
    requestProofs: v.screenshots.map(({ name, data }) => ({ name, data })),
    quantity: v.quantity, requiredWorkers: v.workers, when: v.when, desired: v.desired, note: v.note, server: v.server,
    amount: quote.amountCents / 100, expectedPriceRule: quote.priceRuleKey ?? "", service: `${category} · ${v.packageName}`,
  };
}

/** A typed quantity: a number clamped to 1…5, anything else 1. */
export function clampQuantity(text: string): number {
  const n = Math.trunc(Number(text));
  if (!Number.isFinite(n) || text.trim() === "") return 1;
  return Math.min(5, Math.max(1, n));
}

export function quantityFieldLabel(pkg: Row): string {
  if (pkg.billingUnit === "item") return "购买份数";
  return pkg.hours === undefined || pkg.hours === null || Number(pkg.hours) === 1 ? "购买时长（小时）" : "购买套餐数量";
}

export function quantityHelp(pkg: Row, quantity: number): string {
  if (pkg.oncePerDay) return `每单限购 1 个套餐，包含 ${quantityLabel(pkg)}`;
  return `每个套餐包含 ${quantityLabel(pkg)}，合计 ${quantityLabel(pkg, quantity)}`;
}

/** "HH:MM" of Beijing time. */
export function beijingClock(nowMs: number): string {
  const d = new Date(nowMs + 8 * 3600_000);
  return `${String(d.getUTCHours()).padStart(2, "0")}:${String(d.getUTCMinutes()).padStart(2, "0")}`;
}

/** The start times on offer: now, the evening slots still ahead in Beijing, the saved schedule. */
export function timeOptions(nowMs: number, schedule: unknown): string[] {
  const clock = beijingClock(nowMs);
  const options = [NOW_OPTION, ...["19:00", "20:00"].filter((slot) => slot > clock).map((slot) => `今晚 ${slot}`)];
  if (schedule && typeof schedule === "object") {
    const record = schedule as Row;
    const date = typeof record["服务日期"] === "string" ? record["服务日期"] : "";
    const start = typeof record["开始时间"] === "string" ? record["开始时间"] : "";
    if (date && start) options.push(`${date} ${start}`);
  }
  return options;
}

/** The rows of "费用明细" for a quote. */
export function breakdownRows(quote: Quote, pkg: Row, v: ComposerValues): Array<[string, string]> {
  const unitCents = quote.packageUnitCents ?? Math.round(num(pkg.price) * 100);
  const rows: Array<[string, string]> = [
    ["套餐金额", money((unitCents * v.quantity) / 100)],
    ["接单人数", `${v.workers}人接单`],
    ["服务数量", quantityLabel(pkg, v.quantity)],
    ["指定打手加价", money((num(quote.tierExtraCents) / 100) * v.quantity)],
  ];
  const rule = quote.appliedPriceRule;
  if (rule) {
    const total = num(rule.totalCents);
    rows.push([`时段与等级调价 · ${rule.name ?? ""}`, `${total < 0 ? "−¥" : "+¥"}${(Math.abs(total) / 100).toFixed(2)}`]);
  }
  rows.push(["加急费用", money(num(quote.urgentCents) / 100)]);
  return rows;
}

/** The discount rows after the coupon line. */
export function discountRows(quote: Quote): Array<[string, string]> {
  const bps = quote.firstOrderDiscount ? num(quote.firstOrderDiscount.payableBps) : null;
  const rows: Array<[string, string]> = [
    [bps !== null ? `首单折扣（${bps / 1000} 折）` : "优惠金额", `−¥${(num(quote.discountCents) / 100).toFixed(2)}`],
  ];
  const percent = num(quote.memberDiscountPercent);
  if (percent > 0) rows.push([`会员优惠（${percent}%）`, `−¥${(num(quote.memberDiscountCents) / 100).toFixed(2)}`]);
  return rows;
}

/** Which of the chosen files may join the screenshots, or why none may. */
export function checkScreenshots(already: number, files: ReadonlyArray<{ type: string; size: number }>): string {
  if (already + files.length > 3) return "最多选择三张截图";
  if (files.some((file) => !SCREENSHOT_TYPES.includes(file.type) || file.size <= 0 || file.size > MAX_SCREENSHOT_BYTES))
    return "请选择 2 MB 以内的 PNG、JPG 或 WebP 图片";
  return "";
}

/** The worker picker's option text for a worker. */
export const workerOption = (worker: Row, tier: string) => `指定${String(worker.name ?? "")} · ${tier}`;
