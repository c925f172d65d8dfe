import { describe, expect, it } from "vitest";
import { AMOUNT_INVALID, parseAmount, previewText, progressText, signedText, tierFor, type Tier } from "./rules";

const tiers: Tier[] = [
  { id: "t200", amountCents: 20000, bonusCents: 1000, giftMembership: null },
  { id: "t600", amountCents: 60000, bonusCents: 8000, giftMembership: { level: 1, duration_days: 7 } },
];

describe("recharge amount", () => {
  it.each([
    ["200", 20000],
    ["0.01", 1],
    ["12.5", 1250],
    ["1000000", 100_000_000],
    ["1000000.00", 100_000_000],
    ["1000000.01", null],
    ["0", null],
    ["0.00", null],
    ["1.234", null],
    ["-5", null],
    ["1e3", null],
    ["", null],
    [" 8 ", 800],
  ])("%j → %j", (text, cents) => {
    expect(parseAmount(text)).toBe(cents);
  });
  it("names the refusal as the dialog shows it", () => {
    expect(AMOUNT_INVALID).toBe("请输入有效金额，最多两位小数。");
  });
});

describe("bonus tiers", () => {
  it.each([
    [20000, "实付 ¥200.00，赠送 ¥10.00，合计到账 ¥210.00"],
    [20001, "实付 ¥200.01，赠送 ¥0.00，合计到账 ¥200.01"],
    [60000, "实付 ¥600.00，赠送 ¥80.00，合计到账 ¥680.00，赠送一级会员 7 天"],
    [59999, "实付 ¥599.99，赠送 ¥0.00，合计到账 ¥599.99"],
  ])("%i cents previews %j", (cents, text) => {
    expect(previewText(cents, tierFor(tiers, cents))).toBe(text);
  });
});

describe("history and spending texts", () => {
  it("signs the total of an entry", () => {
    expect(signedText(-12800)).toBe("−¥128.00");
    expect(signedText(21000)).toBe("+¥210.00");
  });
  it.each([
    [{ level: null, nextLevel: 1, remainingCents: 51900 }, "再消费 ¥519 可升一级会员"],
    [{ level: 1, nextLevel: 2, remainingCents: 123456789 }, "消费已达一级会员。再消费 ¥1,234,567.89 可升二级会员"],
    [{ level: 3, nextLevel: null, remainingCents: 0 }, "消费已达三级会员。已达到最高消费等级"],
  ])("progress %j", (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });
});
