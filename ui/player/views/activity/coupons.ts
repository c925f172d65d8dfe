// Coupon and membership wording and the rules of which coupon counts as chosen.
import type { Row } from "../../../foundation/frame";
import { levelName } from "../wallet/rules";

export const COUPON_TABS = ["全部", "可领取", "可使用", "已使用", "已过期"] as const;
export type CouponTab = (typeof COUPON_TABS)[number];
export const COUPON_CHANGED = "该券状态已更新，请重新选择";

const cents = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const money = (value: number): string => `¥${(value / 100).toFixed(2)}`;

export const isFirstOrder = (coupon: Row): boolean => typeof coupon.first_order_bps === "number";

/** "8 折" for a first-order coupon (payable share 8000 bps), else "¥20.00". */
export function couponValue(coupon: Row): string {
  if (isFirstOrder(coupon)) return `${cents(coupon.first_order_bps) / 1000} 折`;
  return money(cents(coupon.discount_cents));
}

/** "满 ¥100.00 可用" or "无门槛", with "新用户首单 · " before it for a first-order coupon. */
export function couponCondition(coupon: Row): string {
  const threshold = cents(coupon.threshold_cents);
  const base = threshold > 0 ? `满 ${money(threshold)} 可用` : "无门槛";
  return isFirstOrder(coupon) ? `新用户首单 · ${base}` : base;
}

export function couponsOf(promotions: unknown): Row[] {
  const list = (promotions as Row | null)?.coupons;
  return Array.isArray(list) ? (list.filter((c) => typeof c === "object" && c !== null) as Row[]) : [];
}

export const usableCoupons = (promotions: unknown): Row[] => couponsOf(promotions).filter((c) => c.usable === true);

export function couponsInTab(promotions: unknown, tab: CouponTab): Row[] {
  const all = couponsOf(promotions);
  return tab === "全部" ? all : all.filter((c) => c.state === tab);
}

/** The chosen coupon counts only while it is usable; the dialog preselects it, else the first usable one. */
export function preselected(promotions: unknown, chosen: string | null): string | null {
  const usable = usableCoupons(promotions);
  if (chosen && usable.some((c) => c.id === chosen)) return chosen;
  return usable.length ? String(usable[0].id) : null;
}

export interface Plan extends Row {
  level: number;
  title?: string;
  plan?: string;
  description?: string;
  numberDigits?: number;
  discount_percent?: number;
  coupon_value_cents?: number;
  coupon_threshold_cents?: number;
  duration_days?: number;
  price_cents?: number;
  version?: number;
  source?: string;
  expires_at?: string | null;
}

function planOf(value: unknown): Plan | null {
  if (typeof value !== "object" || value === null) return null;
  const row = value as Row;
  const level = typeof row.level === "number" ? row.level : 1;
  return { ...row, level } as Plan;
}

/** Published plans: `plans`, else the single `plan`. */
export function plansOf(promotions: unknown): Plan[] {
  const p = promotions as Row | null;
  if (Array.isArray(p?.plans)) return p.plans.map(planOf).filter((x): x is Plan => x !== null);
  const single = planOf(p?.plan);
  return single ? [single] : [];
}

export const currentMembership = (promotions: unknown): Plan | null => planOf((promotions as Row | null)?.membership);

/** The membership first, then (unless it was bought) the lower published plans; without one, all. */
export function membershipCards(promotions: unknown): { plan: Plan; current: boolean }[] {
  const plans = plansOf(promotions);
  const current = currentMembership(promotions);
  if (!current) return plans.map((plan) => ({ plan, current: false }));
  const lower = current.source === "purchase" ? [] : plans.filter((p) => p.level < current.level);
  return [{ plan: current, current: true }, ...lower.map((plan) => ({ plan, current: false }))];
}

export function planPerks(plan: Plan): string {
  let text = "会员标识 · 客服优先接待";
  if (cents(plan.discount_percent) > 0) text += ` · 服务订单优惠 ${plan.discount_percent}%`;
  if (cents(plan.coupon_value_cents) > 0)
    text += ` · 每期专属券满 ¥${(cents(plan.coupon_threshold_cents) / 100).toFixed(2)} 减 ¥${(cents(plan.coupon_value_cents) / 100).toFixed(2)}`;
  return text;
}

export const planHeading = (plan: Plan): string => `${plan.level} 级会员 · ${plan.numberDigits ?? 4} 位数字靓号`;
export const planName = (plan: Plan): string => String(plan.plan || plan.title || levelName(plan.level));
