import { describe, expect, it } from "vitest";
import { badgeTone, orderQuantity, paginate, quantityLabel, tierLabel, unitLabel } from "..";

describe("display labels", () => {
  it.each([
    ["S级", "不朽"], ["S", "不朽"], ["A级", "界主"], ["B", "域主"], ["娱乐", "娱乐"], ["C级", "C级"], ["", ""],
  ])("tierLabel(%j) is %j", (tier, shown) => {
    expect(tierLabel(tier)).toBe(shown);
  });

  it.each([
    ["已取消", "muted"], ["待审核", "amber"], ["退款失败", "red"], ["已退款", "green"], ["已接单", "blue"],
    ["取消失败", "red"], ["待认证", "amber"], ["已实名认证", "green"], ["服务中", "amber"],
  ])("badge tone of %j is %s", (text, tone) => {
    expect(badgeTone(text)).toBe(tone);
  });

  it.each([
    [{ billingUnit: "hour", packageHours: 2, quantity: 3 }, "6 小时"],
    [{ billingUnit: "item", quantity: 2 }, "2 份"],
    [{ billingUnit: "item" }, "1 份"],
    [{ serviceQuantity: "3 局" , billingUnit: "item", quantity: 9 }, "3 局"],
    [{ duration: "4小时", quantity: 2 }, "8 小时"],
    [{ packageHours: "1.5" }, "1.5 小时"],
    [{}, "1 小时"],
  ])("orderQuantity(%j) is %j", (order, shown) => {
    expect(orderQuantity(order)).toBe(shown);
  });

  it("counts units and quantities of a service", () => {
    expect(unitLabel("item")).toBe("份");
    expect(unitLabel("hour")).toBe("小时");
    expect(unitLabel(undefined)).toBe("小时");
    expect(quantityLabel({ billingUnit: "item" }, 3)).toBe("3 份");
    expect(quantityLabel({ billingUnit: "hour", hours: 2 }, 3)).toBe("6 小时");
    expect(quantityLabel({})).toBe("1 小时");
  });

  it.each([
    [15, 3, { pageCount: 3, page: 3, start: 14, end: 21 }],
    [15, 9, { pageCount: 3, page: 3, start: 14, end: 21 }],
    [0, 1, { pageCount: 1, page: 1, start: 0, end: 7 }],
    [7, 0, { pageCount: 1, page: 1, start: 0, end: 7 }],
    [8, 2, { pageCount: 2, page: 2, start: 7, end: 14 }],
  ])("paginate(%i, %i)", (count, page, slice) => {
    expect(paginate(count, page)).toEqual(slice);
  });
});
