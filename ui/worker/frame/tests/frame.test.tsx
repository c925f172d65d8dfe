import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { Platform } from "..";
import { nextStep } from "../qualification";

const ORDER = { id: "W1", status: "待打手确认", service: "组队陪练 · 进阶", participants: [{ name: "阿杰", status: "invited" }], requiredWorkers: 1 };
const READY = { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true };

let qualification: () => Answer;
let actionAnswer: () => Answer;
let service: ReturnType<typeof fakeService>;
const path = (request: SeenRequest) => new URL(request.url, "http://localhost").pathname;

function answer(request: SeenRequest): Answer {
  const at = path(request);
  if (at === "/api/worker/realname") return qualification();
  if (at.startsWith("/api/orders/W1/actions/")) return actionAnswer();
  if (at === "/api/orders") return { body: [ORDER] };
  if (at === "/api/workspace") return { body: { records: {}, notices: [{ id: 1, seen: false }], performance: { records: [] }, reviews: [] } };
  if (at === "/api/workers") return { body: [{ id: 7, name: "阿杰", status: "可接单" }] };
  return { status: 404, body: { detail: "未找到" } };
}

function show(route: string) {
  window.history.replaceState(null, "", `/worker/${route}`);
  return render(<Platform account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
}

beforeEach(() => {
  vi.useFakeTimers();
  qualification = () => ({ body: READY });
  actionAnswer = () => ({ body: { ...ORDER, status: "已接单", participants: [{ name: "阿杰", status: "accepted" }] } });
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("worker frame", { timeout: 30_000 }, () => {
  it.each([
    ["#/worker/pool", "W02", "接单大厅"],
    ["#/worker/nowhere", "W01", "工作台"],
    ["#/user/hall", "W01", "工作台"],
    ["", "W01", "工作台"],
  ])("route %s shows page %s", async (route, id, title) => {
    show(route);
    await until(() => expect(screen.getByRole("main", { name: "打手端" })).toHaveAttribute("data-page", id));
    await until(() => expect(document.title.startsWith(`${title} · 打手端`)).toBe(true));
    const nav = screen.getByRole("navigation", { name: "主导航" });
    expect(within(nav).getAllByRole("link").map((link) => link.textContent)).toEqual(
      ["工作台", "接单大厅", "我的订单", "订单工作台", "订单沟通", "服务资料", "评价与申诉", "消息中心", "收入明细", "提现记录", "保证金", "收到的礼物"],
    );
  });

  it("leads from the top bar to the profile and the notices", async () => {
    show("#/worker/pool");
    await until(() => expect(screen.getByRole("button", { name: "消息中心，1条未读" })).toBeInTheDocument());
    act(() => void fireEvent.click(screen.getByRole("button", { name: /阿杰/ })));
    await until(() => expect(window.location.hash).toBe("#/worker/profile"));
    // The top bar's bell shows the unseen notice and leads to the notices.
    act(() => void fireEvent.click(screen.getByRole("button", { name: "消息中心，1条未读" })));
    await until(() => expect(window.location.hash).toBe("#/worker/notifications"));
  });

  it("does not open the taking dialog while the qualification is unsettled, and performs the next step", async () => {
    qualification = () => ({ status: 500, body: { detail: "资格服务暂不可用" } });
    show("#/worker/pool?order=W1&overlay=accept-order");
    await until(() => expect(screen.getByRole("button", { name: "消息中心，1条未读" })).toBeInTheDocument());
    await until(() => expect(screen.getByRole("button", { name: "重新核验资格" })).toBeInTheDocument());
    const checks = () => service.seen.filter((request) => path(request) === "/api/worker/realname").length;
    const before = checks();
    qualification = () => ({ body: READY });
    act(() => void fireEvent.click(screen.getByRole("button", { name: "重新核验资格" })));
    await until(() => expect(screen.getByRole("button", { name: "开始接单" })).toBeInTheDocument());
    expect(checks()).toBe(before + 1);
  });

  it.each([
    ["a deposit message sends the worker to the deposit view", "dispatch-response", "接受派单", { status: 409, body: { detail: "保证金未足额，请先缴纳保证金" } }, "#/worker/deposit"],
    ["a lost order ends on the pool with the conflict dialog", "accept-order", "确认接单", { status: 404, body: { detail: "订单不存在" } }, "#/worker/pool?overlay=order-conflict"],
  ])("%s", async (_, overlay, submit, failure, hash) => {
    actionAnswer = () => failure;
    show(`#/worker/pool?order=W1&overlay=${overlay}`);
    // The dialog's body is a chunk of its own: wait for its button, not just the dialog.
    await until(() => expect(within(screen.getByRole("dialog")).getByRole("button", { name: submit })).toBeInTheDocument());
    const dialog = screen.getByRole("dialog");
    if (overlay === "dispatch-response") expect(within(dialog).getByRole("button", { name: "拒绝派单" })).toBeInTheDocument();
    act(() => void fireEvent.click(within(dialog).getByRole("button", { name: submit })));
    await until(() => expect(window.location.hash).toBe(hash));
    if (overlay === "dispatch-response") await until(() => expect(screen.getByText("保证金未足额，请先缴纳保证金")).toBeInTheDocument());
    else await until(() => expect(screen.getByRole("dialog")).toHaveTextContent("这笔订单刚刚被其他打手接走"));
  });
});

describe("next step", () => {
  it.each([
    [null, "", "refresh", "重新核验资格"],
    [READY, "超时", "refresh", "重新核验资格"],
    [READY, "", "pool", "开始接单"],
    [{ ...READY, canAcceptOrders: false }, "", "profile", "查看接单资格"],
    [{ verified: true, depositSatisfied: false, depositPaid: true, depositStatus: "待补缴" }, "", "deposit", "缴纳保证金"],
    [{ verified: true, depositPaid: false, depositStatus: "已冻结" }, "", "deposit", "查看保证金"],
    [{ verified: true, depositPaid: true }, "", "profile", "查看接单资格"],
    [{ verified: false, depositPaid: true }, "", "realname", "去实名认证"],
  ])("state %j with error %j leads to %s", (state, error, target, label) => {
    expect(nextStep(state, error)).toEqual({ target, label });
  });
});
