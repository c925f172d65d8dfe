import { beforeEach, describe, expect, it } from "vitest";
import { giftKey, inBand, keyArray, parseQuantity, requestIdFor, forgetKey, totalCents, type BandLabel, type Gift, type GiftRequest } from "./rules";

const gift = (price: number, enabled = true): Gift => ({ id: `g${price}`, name: "礼物", kind: "rose", price, enabled });

describe("price bands", () => {
  it.each<[number, BandLabel, boolean]>([
    [0, "全部价位", false],
    [0.01, "全部价位", true],
    [1000, "全部价位", true],
    [1000.01, "全部价位", false],
    [50, "50 元以内", true],
    [50, "50 元以上至 200 元", false],
    [50.01, "50 元以上至 200 元", true],
    [200, "50 元以上至 200 元", true],
    [200, "200 元以上", false],
    [520, "200 元以上", true],
  ])("price %d in %s: %s", (price, band, expected) => {
    expect(inBand(gift(price), band)).toBe(expected);
  });
  it("never offers a disabled gift", () => {
    expect(inBand(gift(10, false), "全部价位")).toBe(false);
  });
});

describe("quantity and total", () => {
  it.each([["1", 1], ["99", 99], ["0", null], ["100", null], ["1.5", null], ["", null], ["3a", null], ["-1", null]])("%j → %j", (text, n) => {
    expect(parseQuantity(text)).toBe(n);
  });
  it("rounds the price to the cent before multiplying", () => {
    expect(totalCents(5.2, 3)).toBe(1560);
    expect(totalCents(0.1 + 0.2, 10)).toBe(300);
  });
});

describe("gift request key and requestId", () => {
  const request: GiftRequest = { giftId: "gift-rose", recipient: "夜枭", quantity: 2, message: "谢谢", payment: "账户余额", expectedPrice: 5.2 };
  beforeEach(() => sessionStorage.clear());

  it("derives the key from the request without the payment method", async () => {
    expect(keyArray(request)).toBe('["gift-rose","夜枭",2,"谢谢",5.2]');
    const key = await giftKey("1001", request);
    expect(key).toMatch(/^orvex:gift:1001:[0-9a-f]{64}$/);
    expect(await giftKey("1001", { ...request, payment: "微信支付" })).toBe(key);
    expect(await giftKey("1001", { ...request, quantity: 3 })).not.toBe(key);
    expect(await giftKey("1002", request)).not.toBe(key);
  });

  it("keeps one requestId per request across tries and dialog openings until forgotten", async () => {
    const key = await giftKey("1001", request);
    const first = requestIdFor(key, false, null);
    expect(sessionStorage.getItem(key)).toBe(first);
    expect(requestIdFor(key, true, first)).toBe(first);
    expect(requestIdFor(key, false, null)).toBe(first); // a new dialog finds the stored id
    const other = await giftKey("1001", { ...request, message: "再来一局" });
    const second = requestIdFor(other, false, first);
    expect(second).not.toBe(first);
    forgetKey(key);
    expect(sessionStorage.getItem(key)).toBeNull();
    expect(requestIdFor(key, false, null)).not.toBe(first);
  });
});
