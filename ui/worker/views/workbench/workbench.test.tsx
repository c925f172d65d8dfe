import { act, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { Platform } from "../../frame";
import { barHeight, goodRate, recordFigures, sevenDaySeries, workbenchOrders } from "./rules";

// 2026-12-13 10:00 in Beijing.
const NOW = Date.parse("2026-12-13T02:00:00Z");
const done = (confirmedAt: string, extra: Record<string, unknown> = {}) => ({ outcome: "已完成", confirmedAt, ...extra });

describe("workbench figures", () => {
  it("counts completions per Beijing day, today last, whatever the device zone", () => {
    const series = sevenDaySeries({
      records: [
        done("2026-12-13T15:59:00Z"), // 23:59 Beijing, today
        done("2026-12-13T16:00:00Z"), // tomorrow in Beijing
        done("2026-12-12T16:30:00Z"), // today, 00:30
        done("2026-12-11T03:00:00Z"),
        done("2026-12-06T03:00:00Z"), // seven days before today
        done("2026-12-13T03:00:00Z", { warranty: true }),
        { outcome: "已退款", confirmedAt: "2026-12-13T03:00:00Z" },
        { outcome: "已完成" },
      ],
    }, NOW);
    expect(series.map((day) => day.date)).toEqual(["2026-12-07", "2026-12-08", "2026-12-09", "2026-12-10", "2026-12-11", "2026-12-12", "2026-12-13"]);
    expect(series.map((day) => day.count)).toEqual([0, 0, 0, 0, 1, 0, 2]);
  });

  it("draws a day without completions 3 px high and the best day 80 px", () => {
    expect([barHeight(0, 4), barHeight(1, 4), barHeight(4, 4), barHeight(1, 300)]).toEqual([3, 20, 80, 3]);
  });

  it("rates reviews of the last 30 days and reads the record", () => {
    const day = 86_400_000;
    const at = (ago: number) => new Date(NOW - ago).toISOString();
    expect(goodRate([{ score: 5, time: at(day) }, { score: 3, time: at(2 * day) }, { score: 1, time: at(31 * day) }], NOW)).toEqual({ text: "50.0%", detail: "共 2 条个人评价" });
    expect(goodRate([{ score: 5, time: at(31 * day) }], NOW)).toEqual({ text: "—", detail: "暂无客户评价" });
    expect(recordFigures({
      records: [
        { invitedAt: "2026-12-01T00:00:00Z", acceptedAt: "2026-12-01T00:00:30Z" },
        { invitedAt: "2026-12-02T00:00:00Z", acceptedAt: "2026-12-02T00:01:30Z" },
        { invitedAt: "2026-12-03T00:00:00Z" },
        { warranty: true },
      ],
      closed: 3,
      completed: 2,
    })).toEqual({ taken: "3 次", response: "60 秒", completion: "66.7%" });
    expect(recordFigures(null)).toEqual({ taken: "0 次", response: "尚无已响应邀请", completion: "暂无已结束记录" });
  });

  it("picks the current service by status order among my accepted orders", () => {
    const mine = (id: string, status: string, state = "accepted") => ({ id, status, participants: [{ name: "阿杰", status: state }] });
    const orders = [mine("A", "已接单"), mine("B", "待验收"), mine("C", "服务中", "invited"), { id: "D", status: "服务中", participants: [{ name: "别人", status: "accepted" }] }, mine("E", "已完成")];
    const result = workbenchOrders(orders, "阿杰");
    expect(result.current?.id).toBe("B");
    expect(result.pending.map((order) => order.id)).toEqual(["C", "A", "B"]);
    expect([result.running, result.awaitingAcceptance]).toEqual([1, 1]);
  });
});

let finance: () => Answer;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  if (path === "/api/worker/realname") return { body: { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true } };
  if (path === "/api/finance") return finance();
  if (path === "/api/orders") return { body: [] };
  if (path === "/api/workspace") {
    return { body: { records: {}, notices: [], reviews: [], performance: { records: [done("2026-12-13T01:00:00Z"), done("2026-12-11T01:00:00Z"), done("2026-12-11T05:00:00Z")], closed: 3, completed: 3, todayIncomeCents: 3600 } } };
  }
  if (path === "/api/workers") return { body: [{ id: 7, name: "阿杰", status: "可接单", level: "A级", certifiedServices: ["组队陪练"] }] };
  return { status: 404, body: { detail: "未找到" } };
}

describe("workbench view", { timeout: 30_000 }, () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    finance = () => ({ body: { depositWithdrawalBlocked: false, balance: { netAvailable: 12345, pending: 800, frozen: 0 } } });
    fakeService(answer);
    vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    window.history.replaceState(null, "", "/");
  });

  const show = () => {
    window.history.replaceState(null, "", "/worker/#/worker/workbench");
    render(<Platform account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  };

  it("shows today's figures, the chart with readable values and the money overview", async () => {
    show();
    await until(() => expect(screen.getByRole("heading", { name: "你好，阿杰" })).toBeInTheDocument());
    await until(() => expect(screen.getByText("¥ 36.00")).toBeInTheDocument());
    expect(screen.getByText("当前暂无服务")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "进入接单大厅" })).toBeInTheDocument();
    expect(screen.getByRole("img", { name: /2026-12-11 完成 2 单，2026-12-12 完成 0 单，2026-12-13 完成 1 单$/ })).toBeInTheDocument();
    expect(screen.getByText("今天")).toBeInTheDocument();
    expect(screen.getByText("可接单")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "申请提现" })).toBeInTheDocument();
    await until(() => expect(screen.getByText("¥ 123.45")).toBeInTheDocument());
    expect(screen.getByText("100.0%")).toBeInTheDocument();
    expect(screen.getByText(/界主/)).toBeInTheDocument();
  });

  it("offers the deposit instead of a withdrawal when withdrawals are blocked, and shows a finance failure", async () => {
    finance = () => ({ body: { depositWithdrawalBlocked: true, balance: { depositHeldAvailable: 5000 } } });
    show();
    await until(() => expect(screen.getByRole("button", { name: "查看保证金" })).toBeInTheDocument());
    expect(screen.queryByRole("button", { name: "申请提现" })).toBeNull();
    const money = screen.getByRole("heading", { name: "资金概览" }).closest("section")!;
    expect(within(money).getByText("已结算余额")).toBeInTheDocument();
    expect(within(money).getByText("保证金待处理，暂不可提现")).toBeInTheDocument();
    finance = () => ({ status: 503, body: { detail: "资金服务维护中" } });
    await advance(15_000);
    await until(() => expect(within(money).getByText("资金服务维护中")).toBeInTheDocument());
  });
});
