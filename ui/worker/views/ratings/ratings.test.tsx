import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { Platform } from "../../frame";

const NOW = Date.now();
const DAY = 86_400_000;
let requests: Answer;

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  if (path === "/api/worker/realname") return { body: { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true } };
  if (path === "/api/orders") return { body: [] };
  if (path === "/api/workspace") {
    return {
      body: {
        records: {}, notices: [],
        reviews: [
          { order_id: "OD100", score: 2, comment: "不准时", time: new Date(NOW - DAY).toISOString() },
          { order_id: "OD101", score: 5, comment: "很好", time: new Date(NOW - 2 * DAY).toISOString() },
          { order_id: "OD102", score: 1, comment: "明天的", time: new Date(NOW + DAY).toISOString() },
        ],
        performance: { records: [{ orderId: "OD100", service: "陪练", warranty: true, outcome: "已完成" }], closed: 4, completed: 3 },
        discipline: [
          { id: "P2026121400001", title: "服务迟到", result: "扣除信用分 2 分", reason: "超时", at: new Date(NOW).toISOString(), appealable: true },
          { id: "P2026121400002", title: "辱骂客户", result: "警告", reason: "聊天记录", at: new Date(NOW).toISOString(), appealable: false },
        ],
      },
    };
  }
  if (path === "/api/workers") return { body: [{ id: 7, name: "阿杰", status: "可接单" }] };
  if (path === "/api/requests" && request.method === "GET") return requests;
  if (path === "/api/requests") return { body: { id: "RQ9" } };
  return { status: 404, body: { detail: "未找到" } };
}

describe("ratings view", { timeout: 90_000 }, () => {
  let seen: SeenRequest[];
  beforeEach(() => {
    requests = {
      body: [
        { id: "RQ1", kind: "评价申诉", actor: "7", name: "阿杰", status: "待处理", reply: "" },
        { id: "RQ2", kind: "处罚申诉", actor: "7", name: "阿杰", status: "已解决", reply: "维持" },
      ],
    };
    seen = fakeService(answer).seen;
    vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  });
  afterEach(() => window.history.replaceState(null, "", "/"));
  const show = (route = "worker/ratings") => {
    window.history.replaceState(null, "", `/worker/#/${route}`);
    render(<Platform account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  };

  it("sums the last 30 days and the worker's own appeals", async () => {
    show();
    await screen.findByText("3.5 / 5", {}, { timeout: 40_000 });
    expect(screen.getByText("近30天 2 条本人评价")).toBeInTheDocument();
    expect(screen.getByText("50.0%")).toBeInTheDocument();
    const stat = (detail: string) => screen.getByText(detail).closest(".ui-stat")!;
    await waitFor(() => expect(stat("待处理及处理中的本人申诉").querySelector(".ui-stat__value")).toHaveTextContent("1"));
    expect(stat("已办结的评价和处罚申诉").querySelector(".ui-stat__value")).toHaveTextContent("1");
    expect(screen.getByText(/完单率 75\.0% · 验收完成 3 \/ 已结束接单 4 次/)).toBeInTheDocument();
    expect(screen.getByText("陪练 · 售后补服务")).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: /^申诉处罚/ })).toHaveLength(1);
  });

  it("files a penalty appeal for a P-number and a review appeal for an order", async () => {
    show();
    fireEvent.click(await screen.findByRole("button", { name: "申诉处罚 P2026121400001" }, { timeout: 40_000 }));
    let dialog = await screen.findByRole("dialog", { name: "提交申诉" });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "申诉原因" }), { target: { value: "系统延迟" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "提交申诉" }));
    await screen.findByText("记录已提交 · RQ9");
    const posts = () => seen.filter((request) => request.method === "POST").map((request) => JSON.parse(request.body!));
    expect(posts()[0]).toEqual({ kind: "处罚申诉", target: "P2026121400001", description: "系统延迟", file: null });

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "申诉订单 OD100 的评价" }));
    dialog = await screen.findByRole("dialog", { name: "提交申诉" });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "申诉原因" }), { target: { value: "客户中途离线" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "提交申诉" }));
    await waitFor(() => expect(posts()).toHaveLength(2));
    expect(posts()[1]).toEqual({ kind: "评价申诉", target: "OD100", description: "客户中途离线", file: null });
  });

  it("shows no appeal counts while the requests cannot be read", async () => {
    requests = { status: 503, body: { detail: "工单服务维护中" } };
    show();
    await screen.findByText("3.5 / 5", {}, { timeout: 40_000 });
    await screen.findAllByText("工单服务维护中");
    expect(screen.getByText("待处理及处理中的本人申诉").closest(".ui-stat")!.querySelector(".ui-stat__value")).toHaveTextContent("—");
  });
});
