import { describe, expect, it } from "vitest";
import { hasOpenSeat, matchesFilters, NO_FILTERS, primaryAction, roster, type Row } from "./rules";

const ME = "阿杰";
const base: Row = { id: "A", status: "待接单", requiredWorkers: 1, participants: [], dispatchMode: "pool" };
const seat = (name: string, status = "accepted") => ({ name, status });

describe("the crew roster", () => {
  it("keeps named invited or accepted entries, drops later duplicates and stops at the seats", () => {
    expect(roster({ ...base, requiredWorkers: 2, participants: [seat("甲"), seat(""), seat("待分配"), seat("乙", "left"), seat("甲", "invited"), seat("丙", "invited"), seat("丁")] }))
      .toEqual([{ name: "甲", status: "accepted" }, { name: "丙", status: "invited" }]);
  });
  it("reads the legacy single worker when there is no participant list", () => {
    expect(roster({ status: "待打手确认", worker: "甲" })).toEqual([{ name: "甲", status: "invited" }]);
    expect(roster({ status: "服务中", worker: "甲" })).toEqual([{ name: "甲", status: "accepted" }]);
    expect(roster({ status: "待付款", worker: "甲" })).toEqual([]);
    expect(roster({ status: "服务中", worker: "待分配" })).toEqual([]);
  });
});

describe("the open-seat rule", () => {
  it.each<[string, Row, boolean]>([
    ["an empty single order", {}, true],
    ["awaiting confirmation", { status: "待打手确认" }, true],
    ["manual dispatch only", { dispatchMode: "manual" }, false],
    ["already running", { status: "已接单" }, false],
    ["unpaid", { status: "待付款" }, false],
    ["the single seat taken", { participants: [seat("乙")] }, false],
    ["two-person with one accepted", { requiredWorkers: 2, participants: [seat("乙")] }, true],
    ["two-person, a teammate reservation pending", { requiredWorkers: 2, participants: [seat("乙")], teammateReservation: { status: "pending" } }, false],
    ["two-person, reservation declined", { requiredWorkers: 2, participants: [seat("乙")], teammateReservation: { status: "declined" } }, false],
    ["two-person, reservation expired", { requiredWorkers: 2, participants: [seat("乙")], teammateReservation: { status: "expired" } }, false],
    ["two-person, reserved seat opened", { requiredWorkers: 2, participants: [seat("乙")], teammateReservation: { status: "opened" } }, true],
    ["the actor is invited already", { participants: [seat(ME, "invited")] }, false],
    ["the actor accepted already", { requiredWorkers: 2, participants: [seat(ME)] }, false],
  ])("%s", (_, change, open) => {
    expect(hasOpenSeat({ ...base, ...change }, ME)).toBe(open);
  });
});

describe("the primary action by status", () => {
  const mine = (status: string, state = "accepted"): Row => ({ ...base, status, participants: [seat(ME, state)] });
  it.each<[string, Row, { overlay?: string; label: string }]>([
    ["待付款", { ...base, status: "待付款" }, { label: "待付款" }],
    ["open seat", base, { overlay: "accept-order", label: "确认接单" }],
    ["invited", mine("待打手确认", "invited"), { overlay: "dispatch-response", label: "处理本人派单" }],
    ["accepted, waiting for the second", { ...mine("待接单"), requiredWorkers: 2 }, { label: "等待其他打手确认" }],
    ["已接单", mine("已接单"), { overlay: "start-service", label: "开始服务" }],
    ["服务中", mine("服务中"), { overlay: "completion", label: "提交结单" }],
    ["待补充凭证", mine("待补充凭证"), { overlay: "resubmit", label: "补充凭证" }],
    ["待验收", mine("待验收"), { label: "等待客户验收" }],
    ["已完成", mine("已完成"), { label: "已完成" }],
    ["售后中", mine("售后中"), { label: "售后中" }],
    ["已退款", mine("已退款"), { label: "已退款" }],
    ["someone else's running order", { ...base, status: "服务中", participants: [seat("乙")] }, { label: "服务中" }],
  ])("%s", (_, order, action) => {
    expect(primaryAction(order, ME)).toEqual(action);
  });
  it("offers the teammate invitation to the account it was made for", () => {
    const order = { ...base, requiredWorkers: 2, status: "待打手确认", participants: [seat("乙")], teammateReservation: { status: "pending", teammateId: "7", invitationId: "TI1" } };
    expect(primaryAction(order, ME, "7")).toEqual({ overlay: "dispatch-response", label: "处理本人派单" });
    expect(primaryAction(order, ME, "8")).toEqual({ label: "待打手确认" });
  });
});

describe("the pool filters", () => {
  const hourly = (hours: number): Row => ({ ...base, billingUnit: "hour", packageHours: hours, quantity: 1, amount: 45, service: "组队陪练 · 进阶", server: "微信区" });
  const piece: Row = { ...base, billingUnit: "item", quantity: 2, amount: 80, service: "任务协助 · 跑图", server: "QQ区" };
  it.each<[string, Partial<typeof NO_FILTERS>, boolean[]]>([
    ["nothing set", {}, [true, true, true]],
    ["2 hours or less", { duration: "2小时以内" }, [true, false, false]],
    ["per piece", { duration: "按份订单" }, [false, false, true]],
    ["a type", { type: "任务协助" }, [false, false, true]],
    ["a server", { server: "微信区" }, [true, true, false]],
    ["a minimum amount", { minAmount: "50" }, [false, false, true]],
  ])("%s", (_, set, kept) => {
    expect([hourly(2), hourly(3), piece].map((order) => matchesFilters(order, { ...NO_FILTERS, ...set }))).toEqual(kept);
  });
});
