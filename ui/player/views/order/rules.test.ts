import { describe, expect, it } from "vitest";
import { tierLabel } from "../../../foundation/components";
import { afterSaleFigures, afterSaleStatus, availableActions, moneyLines, normaliseRoster, orderRulesTable, ORDER_STATUSES, repeatPlan, rosterLines, serviceTime, statusBanner } from "./rules";

const idle = { serviceStarted: false, progress: 0, amount: 120, refundableAmount: 120 };

describe("status → available actions", () => {
  // cancel, reject-completion, refund, complaint for each of the thirteen statuses, service not started
  const table: Array<[string, boolean, boolean, boolean, boolean]> = [
    ["待付款", true, false, false, false],
    ["待接单", true, false, true, true],
    ["待打手确认", true, false, true, true],
    ["已接单", true, false, true, true],
    ["服务中", false, false, true, true],
    ["待验收", false, true, true, true],
    ["已完成", false, false, true, true],
    ["售后中", false, false, false, false],
    ["待补充凭证", false, false, true, true],
    ["退款处理中", false, false, false, false],
    ["退款失败", false, false, false, false],
    ["已退款", false, false, false, false],
    ["已取消", false, false, false, false],
  ];
  it("covers the whole vocabulary in the filter's order", () => {
    expect(table.map(([status]) => status)).toEqual([...ORDER_STATUSES]);
  });
  it.each(table)("%s", (status, cancel, rejectCompletion, refund, complaint) => {
    const actions = availableActions({ ...idle, status });
    expect({ cancel: actions.cancel, rejectCompletion: actions.rejectCompletion, refund: actions.refund, complaint: actions.complaint })
      .toEqual({ cancel, rejectCompletion, refund, complaint });
  });
  it("no cancellation once the service started, no refund at a refundable amount of 0, no complaint with a follow-up order", () => {
    expect(availableActions({ ...idle, status: "已接单", progress: 10 }).cancel).toBe(false);
    expect(availableActions({ ...idle, status: "已接单", resumeAfterAssignment: true }).cancel).toBe(false);
    expect(availableActions({ ...idle, status: "已完成", refundableAmount: 0 }).refund).toBe(false);
    expect(availableActions({ status: "已完成", amount: 50 }).refund).toBe(true);
    expect(availableActions({ ...idle, status: "已完成", warrantyOrderId: "OD2" }).complaint).toBe(false);
    expect(availableActions({ ...idle, status: "已退款", afterSale: { openedAt: "x" } }).refundDetail).toBe(true);
  });
  it("offers the extension only on a plain running order", () => {
    expect(statusBanner({ status: "服务中" }).action).toBe("renewal");
    expect(statusBanner({ status: "服务中", warrantyOf: "OD1" }).action).toBeNull();
    expect(statusBanner({ status: "服务中", source: "offline" }).action).toBeNull();
    expect(statusBanner({ status: "服务中", oncePerDay: true }).action).toBeNull();
    expect(statusBanner({ status: "待验收" })).toEqual({ title: "服务已提交，请查看结单凭证", text: "结单提交不代表完成，客户确认验收后才能进入结算。", action: "acceptance" });
    expect(statusBanner({ status: "已完成", warrantyOf: "OD1" }).action).toBeNull();
    expect(statusBanner({ status: "退款失败" }).title).toBe("退款失败");
  });
});

describe("roster normalisation", () => {
  it.each([
    ["worker 待分配 shows nobody", { status: "待接单", worker: "待分配" }, 1, [], ["1人接单 · 已确认 0/1", "等待匹配打手"]],
    ["a worker name without participants counts as accepted", { status: "服务中", worker: "夜航" }, 1, [["夜航", "accepted"]], ["1人接单 · 已确认 1/1", "夜航 · 已接受"]],
    ["…and as invited while waiting for confirmation", { status: "待打手确认", worker: "夜航" }, 1, [["夜航", "invited"]], ["1人接单 · 已确认 0/1", "夜航 · 待确认"]],
    ["an unpaid order has nobody", { status: "待付款", worker: "夜航" }, 1, [], ["1人接单 · 已确认 0/1", "等待匹配打手"]],
    ["two seats, one accepted, one short", { status: "待接单", requiredWorkers: 2, participants: [{ id: "1", name: "夜航", status: "accepted" }] }, 2, [["夜航", "accepted"]],
      ["2人接单 · 已确认 1/2", "夜航 · 已接受", "还缺1人"]],
    ["repeats, blanks, unknown states and extras are dropped", {
      status: "已接单", requiredWorkers: 2,
      participants: [{ name: "夜航", status: "accepted" }, { name: "夜航", status: "accepted" }, { name: "", status: "accepted" }, { name: "待分配", status: "accepted" },
        { name: "北辰", status: "left" }, { name: "星河", status: "invited" }, { name: "南风", status: "accepted" }],
    }, 2, [["夜航", "accepted"], ["星河", "invited"]], ["2人接单 · 已确认 1/2", "夜航 · 已接受", "星河 · 待确认"]],
  ] as const)("%s", (_, order, required, people, lines) => {
    const roster = normaliseRoster(order as Record<string, unknown>);
    expect(roster.required).toBe(required);
    expect(roster.participants.map((p) => [p.name, p.status])).toEqual(people);
    expect(rosterLines(order as Record<string, unknown>)).toEqual(lines);
  });
});

describe("money lines", () => {
  it.each([
    ["plain", { amount: 88 }, [["订单金额", "¥ 88.00"]]],
    ["member discount and price rule", { amount: 90, memberPlan: "黄金会员", memberDiscountCents: 1000, appliedPriceRule: { id: "R1", name: "夜间加价", totalCents: -250 } },
      [["会员方案", "黄金会员"], ["会员优惠", "10.00 元"], ["成交价格规则", "R1 · 夜间加价"], ["规则调价", "-2.50 元"], ["订单金额", "¥ 90.00"]]],
    ["raised offline", { amount: 150.5, originalPaymentCents: 12000 }, [["订单金额", "¥ 150.50"], ["原渠道实付", "120.00 元"], ["线下净补收", "30.50 元"]]],
    ["lowered offline", { amount: 99.99, originalPaymentCents: 12000 }, [["订单金额", "¥ 99.99"], ["原渠道实付", "120.00 元"], ["线下净退还", "20.01 元"]]],
  ] as const)("%s", (_, order, lines) => {
    expect(moneyLines(order as Record<string, unknown>)).toEqual(lines);
  });
});

describe("order rules and times", () => {
  it("takes the second text for 0 or absent values", () => {
    const table = Object.fromEntries(orderRulesTable({ orderRules: { paymentMinutes: 15, invitationMinutes: 0, acceptanceHours: 24, allowCancel: false, maxParallel: 2 }, serviceTerms: { standard: "按约定完成" } }));
    expect(table).toMatchObject({
      履约标准: "按约定完成", 付款时限: "15 分钟", 派单邀请: "不自动释放", 服务时限: "未设时限", 客户验收: "24 小时后自动验收",
      售后申请: "未设申请期限", 取消约定: "付款后需联系平台处理", 结算周期: "验收后进入待结算", 打手同时接单上限: "2 单",
    });
    expect(Object.fromEntries(orderRulesTable({ parallelLimit: 3, orderRules: { maxParallel: 2, allowCancel: true } }))).toMatchObject({ 打手同时接单上限: "3 单", 取消约定: "服务开始前可申请取消" });
  });
  it("drops the year from the service time", () => {
    expect(serviceTime({ time: "2026-12-14 19:00", duration: "2小时" })).toBe("12-14 19:00 2小时");
  });
});

describe("after-sales centre figures", () => {
  it("counts each row and its earlier requests", () => {
    const orders = [
      { status: "售后中", afterSale: {}, previousAfterSales: [{}, {}] },
      { status: "退款处理中" },
      { status: "退款失败" },
      { status: "已退款" },
      { status: "服务中", afterSale: { decision: "维持原订单" } },
    ];
    expect(afterSaleFigures(orders)).toEqual({ active: 2, failed: 1, resolved: 2, history: 7 });
    expect(afterSaleStatus(orders[4]!)).toBe("维持原订单");
    expect(afterSaleStatus({ status: "退款处理中", afterSale: { decision: "同意退款" } })).toBe("退款处理中");
  });
});

describe("repeat order", () => {
  const catalog = [{ id: "s1", service: "三角洲", packages: [{ name: "标准", enabled: true }, { name: "旧套餐", enabled: false }] }];
  const people = [{ id: "9", name: "夜航", level: "S级", status: "可接单", certifiedServices: ["三角洲"] }];
  const order = { id: "OD1", serviceId: "s1", packageName: "标准", server: "PC端 · QQ区", preferredId: "9", profileOffer: true };
  it("books the same service, package, server and worker", () => {
    expect(repeatPlan(order, catalog, people, tierLabel)).toEqual({
      kind: "checkout", service: { id: "s1", reorderId: "OD1", workerId: "9", workerName: "夜航", desiredWorker: "指定夜航 · 不朽" }, packageName: "标准", server: "PC端 · QQ区",
    });
  });
  it("refuses a worker who can no longer be booked, and a package that is gone", () => {
    expect(repeatPlan(order, catalog, [{ ...people[0], status: "休息中" }], tierLabel)).toEqual({ kind: "refused", message: "原指定打手已不可预约", toHall: false });
    expect(repeatPlan({ ...order, packageName: "旧套餐" }, catalog, people, tierLabel)).toEqual({ kind: "refused", message: "原服务或套餐已下架，请重新选择", toHall: true });
  });
});
