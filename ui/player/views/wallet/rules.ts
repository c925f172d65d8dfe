// The wallet's pure rules: money texts, the recharge amount and its bonus, membership texts
// and the history rows. The dialogs and blocks only wire them to the service.

export const MAX_RECHARGE_CENTS = 100_000_000;
export const AMOUNT_INVALID = "请输入有效金额，最多两位小数。";

export interface GiftMembership {
  level: number;
  duration_days: number;
}

export interface Tier {
  id: string;
  amountCents: number;
  bonusCents: number;
  giftMembership: GiftMembership | null;
}

export interface WalletEntry {
  id: string;
  kind: string;
  principalCents: number;
  bonusCents: number;
  createdAt: string;
  reference: string;
  giftMembership: GiftMembership | null;
}

export const LEVEL_NAMES: Record<number, string> = { 1: "一级会员", 2: "二级会员", 3: "三级会员" };
export const ENTRY_KINDS: Record<string, string> = { recharge: "账户充值", order: "订单支付", gift: "余额送礼", refund: "订单退款" };

export const levelName = (level: number): string => LEVEL_NAMES[level] ?? `${level}级会员`;

/** "¥12.30" for 1230 cents. */
export const moneyText = (cents: number): string => `¥${(cents / 100).toFixed(2)}`;

/** "赠送一级会员 7 天", or "" without a membership. */
export function giftMembershipText(gift: GiftMembership | null | undefined): string {
  if (!gift || typeof gift.level !== "number") return "";
  return `赠送${levelName(gift.level)} ${gift.duration_days ?? 30} 天`;
}

/** Cents of a typed amount: digits with at most two decimals, above 0 and at most the cap; else null. */
export function parseAmount(text: string): number | null {
  const match = /^(\d+)(?:\.(\d{1,2}))?$/.exec(text.trim());
  if (!match) return null;
  if (match[1].length > 9) return null;
  const cents = Number(match[1]) * 100 + Number((match[2] ?? "").padEnd(2, "0"));
  if (cents <= 0 || cents > MAX_RECHARGE_CENTS) return null;
  return cents;
}

/** The tier an amount equals exactly; bonus and gift membership belong to nothing else. */
export function tierFor(tiers: readonly Tier[], cents: number | null): Tier | null {
  if (cents === null) return null;
  return tiers.find((tier) => tier.amountCents === cents) ?? null;
}

/** "实付 ¥600.00，赠送 ¥80.00，合计到账 ¥680.00，赠送一级会员 7 天" */
export function previewText(cents: number, tier: Tier | null): string {
  const bonus = tier?.bonusCents ?? 0;
  const gift = giftMembershipText(tier?.giftMembership);
  return `实付 ${moneyText(cents)}，赠送 ${moneyText(bonus)}，合计到账 ${moneyText(cents + bonus)}${gift ? `，${gift}` : ""}`;
}

/** "+¥12.30" / "−¥12.30" for the signed sum of principal and bonus. */
export function signedText(cents: number): string {
  return `${cents < 0 ? "−" : "+"}¥${(Math.abs(cents) / 100).toFixed(2)}`;
}

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function giftOf(value: unknown): GiftMembership | null {
  if (typeof value !== "object" || value === null) return null;
  const g = value as Record<string, unknown>;
  return typeof g.level === "number" ? { level: g.level, duration_days: num(g.duration_days) || 30 } : null;
}

export function tiersOf(value: unknown): Tier[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((t): t is Record<string, unknown> => typeof t === "object" && t !== null && typeof (t as Record<string, unknown>).amountCents === "number")
    .map((t) => ({ id: String(t.id ?? t.amountCents), amountCents: num(t.amountCents), bonusCents: num(t.bonusCents), giftMembership: giftOf(t.giftMembership) }));
}

export function entriesOf(value: unknown): WalletEntry[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((e): e is Record<string, unknown> => typeof e === "object" && e !== null)
    .map((e) => ({
      id: String(e.id ?? ""),
      kind: String(e.kind ?? ""),
      principalCents: num(e.principalCents),
      bonusCents: num(e.bonusCents),
      createdAt: String(e.createdAt ?? ""),
      reference: String(e.reference ?? ""),
      giftMembership: giftOf(e.giftMembership),
    }));
}

export { giftOf as giftMembershipOf };

/** "再消费 ¥1,234.5 可升二级会员": yuan with at most two decimals and digit grouping. */
export function remainingYuanText(cents: number): string {
  return new Intl.NumberFormat("zh-CN", { maximumFractionDigits: 2 }).format(cents / 100);
}

export interface SpendingProgress {
  level: number | null;
  nextLevel: number | null;
  remainingCents: number;
}

/** The progress lines under the spending total. */
export function progressText(progress: SpendingProgress | null): string {
  if (!progress) return "";
  const reached = progress.level ? `消费已达${levelName(progress.level)}。` : "";
  const next = progress.nextLevel
    ? `再消费 ¥${remainingYuanText(progress.remainingCents)} 可升${levelName(progress.nextLevel)}`
    : "已达到最高消费等级";
  return reached + next;
}
