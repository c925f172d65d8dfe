import { describe, expect, it } from "vitest";
import { couponCondition, couponValue, couponsInTab, membershipCards, planPerks, preselected } from "./coupons";

const promotions = {
  coupons: [
    { id: "first", title: "新人首单8折", state: "可领取", usable: true, claimed: false, first_order_bps: 8000, threshold_cents: 0, discount_cents: 0 },
    { id: "weekend", title: "周末立减", state: "可使用", usable: true, claimed: true, discount_cents: 2000, threshold_cents: 10000 },
    { id: "used", title: "新人礼包", state: "已使用", usable: false, claimed: true, discount_cents: 1500, threshold_cents: 6000, blockedReason: "已用于订单 OD1", usedOrderId: "OD1" },
    { id: "old", title: "双十二", state: "已过期", usable: false, claimed: true, discount_cents: 3000, threshold_cents: 15000, blockedReason: "优惠券已过期" },
    { id: "blocked", title: "新人首单9折", state: "可使用", usable: false, claimed: true, first_order_bps: 9000, threshold_cents: 5000, blockedReason: "仅限新用户首单使用" },
  ],
};

describe("coupon wording", () => {
  it.each([
    ["first", "8 折", "新用户首单 · 无门槛"],
    ["weekend", "¥20.00", "满 ¥100.00 可用"],
    ["blocked", "9 折", "新用户首单 · 满 ¥50.00 可用"],
  ])("%s reads %j, %j", (id, value, condition) => {
    const coupon = promotions.coupons.find((c) => c.id === id)!;
    expect(couponValue(coupon)).toBe(value);
    expect(couponCondition(coupon)).toBe(condition);
  });
});

describe("which coupon may be chosen", () => {
  it.each([
    ["weekend", "weekend"],
    ["used", "first"],
    ["blocked", "first"],
    [null, "first"],
    ["gone", "first"],
  ])("chosen %j preselects %j", (chosen, expected) => {
    expect(preselected(promotions, chosen)).toBe(expected);
  });
  it("preselects nothing when no coupon is usable", () => {
    expect(preselected({ coupons: promotions.coupons.filter((c) => !c.usable) }, "used")).toBeNull();
  });
  it("files each coupon under its state's tab and keeps the unavailable reason", () => {
    expect(couponsInTab(promotions, "全部")).toHaveLength(5);
    expect(couponsInTab(promotions, "可使用").map((c) => c.id)).toEqual(["weekend", "blocked"]);
    expect(couponsInTab(promotions, "已使用")[0].blockedReason).toBe("已用于订单 OD1");
  });
});

describe("membership cards", () => {
  const plans = [1, 2, 3].map((level) => ({ level, title: `L${level}`, discount_percent: level * 5, coupon_value_cents: 1000, coupon_threshold_cents: 5000 }));
  it.each([
    [null, [1, 2, 3], [false, false, false]],
    [{ level: 2, source: "purchase" }, [2], [true]],
    [{ level: 3, source: "spending" }, [3, 1, 2], [true, false, false]],
    [{ level: 2, source: "recharge" }, [2, 1], [true, false]],
  ])("membership %j lists levels %j", (membership, levels, current) => {
    const cards = membershipCards({ plans, membership });
    expect(cards.map((c) => c.plan.level)).toEqual(levels);
    expect(cards.map((c) => c.current)).toEqual(current);
  });
  it("names the perks", () => {
    expect(planPerks({ level: 1, discount_percent: 5, coupon_value_cents: 1000, coupon_threshold_cents: 5000 })).toBe(
      "会员标识 · 客服优先接待 · 服务订单优惠 5% · 每期专属券满 ¥50.00 减 ¥10.00",
    );
    expect(planPerks({ level: 1, discount_percent: 0, coupon_value_cents: 0 })).toBe("会员标识 · 客服优先接待");
  });
});
