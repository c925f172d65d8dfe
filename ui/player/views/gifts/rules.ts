// Gift rules: price bands, the request and the key under which its requestId is kept, so a
// repeated click or a retry after a lost answer never sends the same gift twice.
import { sha256Hex } from "../../../foundation/api";

export interface Gift {
  id: string;
  name: string;
  kind: string;
  image?: string;
  price: number;
  description?: string;
  sort?: number;
  enabled?: boolean;
}

export interface GiftRecord {
  id: string;
  giftId?: string;
  giftName?: string;
  kind?: string;
  image?: string;
  quantity?: number;
  unitPrice?: number;
  total?: number;
  sender?: string;
  recipient?: string;
  time?: string;
  status?: string;
  payment?: string;
  sandbox?: boolean;
  message?: string;
}

export const BANDS = [
  { label: "全部价位", min: 0, max: 1000 },
  { label: "50 元以内", min: 0, max: 50 },
  { label: "50 元以上至 200 元", min: 50, max: 200 },
  { label: "200 元以上", min: 200, max: 1000 },
] as const;
export type BandLabel = (typeof BANDS)[number]["label"];

export const QUANTITY_INVALID = "请输入 1～99 的整数";
export const PRICE_UPDATED = "礼物单价已更新，请核对合计后再次确认。";
export const MESSAGE_MAX = 80;

/** Whether a gift is offered in a band: enabled and min < price ≤ max. */
export function inBand(gift: Gift, band: BandLabel): boolean {
  const b = BANDS.find((x) => x.label === band) ?? BANDS[0];
  return gift.enabled !== false && gift.price > b.min && gift.price <= b.max;
}

export const offered = (gifts: readonly Gift[], band: BandLabel): Gift[] => gifts.filter((g) => inBand(g, band));

/** 1–99 from the field's text; null for anything else (0, 100, 1.5, "", "3a"). */
export function parseQuantity(text: string): number | null {
  if (!/^\d{1,2}$/.test(text.trim())) return null;
  const n = Number(text.trim());
  return n >= 1 && n <= 99 ? n : null;
}

/** The total in cents: the price to the nearest cent, times the quantity. */
export const totalCents = (price: number, quantity: number): number => Math.round(price * 100) * quantity;

export interface GiftRequest {
  giftId: string;
  recipient: string;
  quantity: number;
  message: string;
  payment: string;
  expectedPrice: number;
}

/** The array the key is derived from: everything but the payment method. */
export const keyArray = (r: GiftRequest): string => JSON.stringify([r.giftId, r.recipient, r.quantity, r.message, r.expectedPrice]);

export async function giftKey(accountId: string, r: GiftRequest): Promise<string> {
  return `orvex:gift:${accountId}:${await sha256Hex(keyArray(r))}`;
}

function storage(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

/**
 * The requestId for a send: the same request as the previous try of this dialog reuses the
 * stored one; a changed request takes the stored id of its own key, else a fresh one.
 */
export function requestIdFor(key: string, sameAsPrevious: boolean, previousId: string | null): string {
  const store = storage();
  const stored = store?.getItem(key) ?? null;
  const id = sameAsPrevious && previousId ? previousId : stored ?? globalThis.crypto.randomUUID();
  try {
    store?.setItem(key, id);
  } catch {
    // A full store only loses the retry protection across dialog openings.
  }
  return id;
}

export function forgetKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing stored
  }
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function giftsOf(store: unknown): Gift[] {
  const list = (store as { gifts?: unknown } | null)?.gifts;
  if (!Array.isArray(list)) return [];
  return list
    .filter((g): g is Record<string, unknown> => typeof g === "object" && g !== null && typeof (g as Record<string, unknown>).id === "string")
    .map((g) => ({
      id: text(g.id), name: text(g.name), kind: text(g.kind), image: text(g.image) || undefined, price: num(g.price),
      description: text(g.description), sort: num(g.sort), enabled: g.enabled !== false,
    }));
}

export function recordsOf(store: unknown): GiftRecord[] {
  const list = (store as { records?: unknown } | null)?.records;
  if (!Array.isArray(list)) return [];
  return list.filter((r): r is GiftRecord => typeof r === "object" && r !== null && typeof (r as GiftRecord).id === "string");
}

export const yuan = (value: number): string => `¥${value.toFixed(2)}`;
