import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, recordEvents, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { SiteContentProvider } from "../../../foundation/content";
import { PlayerFrame } from "..";

const ORDERS = [
  { id: "A1", status: "服务中", amount: 30, refundableAmount: 12, requiredWorkers: 1, participants: [] },
  { id: "B2", status: "待付款", amount: 50 },
];

let records: Record<string, unknown> = {};
let failRequests = false;
let acceptanceAnswer: unknown = null;

function answer(request: SeenRequest) {
  const path = new URL(request.url, "http://localhost").pathname;
  if (request.method === "PUT" && path.startsWith("/api/preferences/")) return { body: JSON.parse(request.body ?? "{}") };
  if (request.method === "POST" && path === "/api/requests") return failRequests ? { status: 500, body: { detail: "举报服务暂不可用" } } : { body: { id: "R9" } };
  if (request.method === "POST" && path === "/api/orders/A1/actions/acceptance") return { body: acceptanceAnswer ?? { ...ORDERS[0], status: "已完成" } };
  if (path === "/api/orders") return { body: ORDERS };
  if (path === "/api/workspace") return { body: { records, notices: [{ id: 1, seen: false }], reviews: [] } };
  if (path === "/api/banners") return { body: { banners: [], revision: 1 } };
  if (path === "/api/site-content") return { body: { sections: { brand: { name: "北辰电竞" } } } };
  return { body: [] };
}

let service: ReturnType<typeof fakeService>;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const type = (element: HTMLElement, value: string) => act(() => void fireEvent.change(element, { target: { value } }));
const click = async (element: HTMLElement) => {
  act(() => void fireEvent.click(element));
  await advance(0);
};

function show(route: string) {
  window.history.replaceState(null, "", `/${route}`);
  return render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
}

function requestsTo(path: string, method = "GET") {
  return service.seen.filter((request) => request.method === method && new URL(request.url, "http://localhost").pathname === path);
}

beforeEach(() => {
  vi.useFakeTimers();
  records = {};
  failRequests = false;
  acceptanceAnswer = null;
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

// A shared machine can be slow to render a minute of polling; the budget is not a speed check.
describe("player frame", { timeout: 30_000 }, () => {
  it("shows the route's page under its title and polls orders every 4.5 s, workers at most every 30 s", async () => {
    show("#/user/orders");
    expect(screen.getByText("正在读取服务数据")).toBeInTheDocument();
    await advance(0);
    // The orders view is a lazy chunk of its own.
    await until(() => expect(screen.getByRole("heading", { name: "我的订单", level: 1 })).toBeInTheDocument());
    expect(document.title).toBe("我的订单 · 用户端 · 澜岳电竞");
    expect(screen.getByRole("main", { name: "用户端" })).toHaveAttribute("data-page", "U07");
    await advance(60_000);
    // Start plus one every 4.5 s; workers and catalog at the start and on the first tick past 30 s.
    expect(requestsTo("/api/orders")).toHaveLength(1 + Math.floor(60_000 / 4_500));
    expect(requestsTo("/api/workers")).toHaveLength(2);
    expect(requestsTo("/api/catalog")).toHaveLength(2);
    // Feature data belongs to the views that show it: a page without one polls nothing else.
    expect(new Set(service.seen.map((request) => new URL(request.url, "http://localhost").pathname))).toEqual(
      new Set(["/api/orders", "/api/workspace", "/api/workers", "/api/catalog", "/api/customer-chat-inbox", "/audio/customer-message.wav"]),
    );
  });

  it("keeps the page name in the window title when the brand name changes", async () => {
    window.history.replaceState(null, "", "/#/user/orders");
    render(<SiteContentProvider><PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} /></SiteContentProvider>);
    await advance(0);
    // The orders view is a lazy chunk of its own.
    await until(() => expect(screen.getByRole("heading", { name: "我的订单", level: 1 })).toBeInTheDocument());
    expect(document.title).toBe("我的订单 · 用户端 · 北辰电竞");
  });

  it("stops polling while the window is hidden and reloads when it is shown again", async () => {
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    show("#/user/hall");
    await advance(0);
    const before = service.seen.length;
    visibility = "hidden";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await advance(120_000);
    expect(service.seen.length).toBe(before);
    visibility = "visible";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await advance(0);
    // The workspace data reloads once, and not again before its next tick.
    expect(requestsTo("/api/orders")).toHaveLength(2);
    await advance(4_000);
    expect(requestsTo("/api/orders")).toHaveLength(2);
  });

  it("binds an order-bound overlay to the route's order, checks the refund against it and closes without the transient keys", async () => {
    show("#/user/aftersales?overlay=refund&order=A1&gift=x&q=keep");
    await advance(0);
    const dialog = screen.getByRole("dialog", { name: "申请退款" });
    const amount = within(dialog).getByRole("spinbutton");
    expect(amount).toHaveValue(12);
    type(amount, "20");
    type(within(dialog).getByRole("textbox"), "打手中途离开");
    await click(within(dialog).getByRole("button", { name: "提交申请" }));
    expect(within(dialog).getByText("原渠道可退金额为 ¥12.00")).toBeInTheDocument();
    expect(service.seen.some((request) => request.method === "POST")).toBe(false);

    await click(within(dialog).getByRole("button", { name: "关闭弹窗" }));
    expect(window.location.hash).toBe("#/user/aftersales?order=A1&q=keep");
  });

  it("shows no order-bound overlay for an order that is not in the list", async () => {
    show("#/user/order?overlay=review&order=Z9");
    await advance(0);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("尚未选择可查看的订单")).toBeInTheDocument();
  });

  it("saves a preference into the records, announces it and restores it next time", async () => {
    const events = recordEvents("orvex:identity");
    show("#/user/profile?overlay=edit-profile");
    await advance(0);
    const dialog = screen.getByRole("dialog", { name: "编辑个人资料" });
    await click(within(dialog).getByRole("button", { name: "保存修改" }));
    expect(within(dialog).getByText("请填写昵称")).toBeInTheDocument();
    const [nick, motto] = within(dialog).getAllByRole("textbox");
    type(nick, "夜航");
    type(motto, "稳");
    await click(within(dialog).getByRole("button", { name: "保存修改" }));
    await advance(0);
    const [put] = requestsTo("/api/preferences/edit-profile", "PUT");
    expect(JSON.parse(put.body!)).toEqual({ 昵称: "夜航", 个性签名: "稳" });
    expect(events.counts["orvex:identity"]).toBe(1);
    expect(screen.getByText("已保存")).toBeInTheDocument();
    expect(window.location.hash).toBe("#/user/profile");

    act(() => {
      window.history.pushState(null, "", "#/user/profile?overlay=edit-profile");
      window.dispatchEvent(new Event("orvex:navigate"));
    });
    const reopened = screen.getByRole("dialog", { name: "编辑个人资料" });
    expect(within(reopened).getByText("已恢复上次保存的内容")).toBeInTheDocument();
    expect(within(reopened).getAllByRole("textbox")[0]).toHaveValue("夜航");
    events.stop();
  });

  it("keeps the overlay open with an error toast and reloads when an action fails", async () => {
    failRequests = true;
    show("#/user/chat?overlay=report-chat&channel=support");
    await advance(0);
    const before = requestsTo("/api/orders").length;
    const dialog = screen.getByRole("dialog", { name: "举报聊天内容" });
    type(within(dialog).getByRole("textbox"), "骚扰");
    await click(within(dialog).getByRole("button", { name: "提交举报" }));
    await advance(0);
    const [post] = requestsTo("/api/requests", "POST");
    expect(JSON.parse(post.body!)).toMatchObject({ kind: "会话举报", target: "support:7", description: "不当言论 · 骚扰", file: null });
    expect(screen.getByText("举报服务暂不可用")).toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "举报聊天内容" })).toBeInTheDocument();
    expect(requestsTo("/api/orders").length).toBeGreaterThan(before);
    // The toast goes after 3.5 s.
    await advance(3_500);
    expect(screen.queryByText("举报服务暂不可用")).toBeNull();
  });

  it("carries out an order action once, with a requestId, merges the order and closes", async () => {
    const events = recordEvents("orvex:refresh");
    show("#/user/order?overlay=acceptance");
    await advance(0);
    const dialog = screen.getByRole("alertdialog", { name: "确认服务验收" });
    // The body is a lazy chunk of the order view.
    await until(() => expect(within(dialog).getByText("本单由一位打手服务，按订单提交结单。")).toBeInTheDocument());
    const submit = within(dialog).getByRole("button", { name: "确认验收" });
    await click(submit);
    // The write-once key is hashed off the timer queue; wait for the answer to be shown.
    await until(() => expect(screen.getByText("订单已更新 · 已完成")).toBeInTheDocument());
    const posts = requestsTo("/api/orders/A1/actions/acceptance", "POST");
    expect(posts).toHaveLength(1);
    expect(JSON.parse(posts[0].body!)).toEqual({ files: [], requestId: expect.any(String) });
    expect(screen.getByText("订单已更新 · 已完成")).toBeInTheDocument();
    expect(events.counts["orvex:refresh"]).toBe(1);
    expect(window.location.hash).toBe("#/user/order");
    expect(sessionStorage.getItem("orvex:order:user:7")).toBe("A1");
    events.stop();
  });

  it.each([
    ["another order", { ...ORDERS[1], status: "已完成" }],
    ["no object", ["已完成"]],
  ])("treats an action answer naming %s as unconfirmed and retries with the same requestId", async (_case, wrong) => {
    acceptanceAnswer = wrong;
    show("#/user/order?overlay=acceptance&order=A1");
    await advance(0);
    const dialog = screen.getByRole("alertdialog", { name: "确认服务验收" });
    await until(() => expect(within(dialog).getByRole("button", { name: "确认验收" })).toBeInTheDocument());
    await click(within(dialog).getByRole("button", { name: "确认验收" }));
    await until(() => expect(screen.getByText("暂未确认操作结果，请稍后查看订单记录")).toBeInTheDocument());
    expect(screen.getByRole("alertdialog", { name: "确认服务验收" })).toBeInTheDocument();
    // Nothing of the answer was merged: B2 is still second and unchanged.
    expect(sessionStorage.getItem("orvex:order:user:7")).toBeNull();

    acceptanceAnswer = null;
    await click(within(dialog).getByRole("button", { name: "确认验收" }));
    await until(() => expect(screen.getByText("订单已更新 · 已完成")).toBeInTheDocument());
    const [first, retry] = requestsTo("/api/orders/A1/actions/acceptance", "POST").map((post) => JSON.parse(post.body!).requestId);
    expect(retry).toBe(first);
  });

  it("shows the login-storage warning of this account once, as an error toast", async () => {
    sessionStorage.setItem("orvex:login-storage-warning", JSON.stringify({ accountId: "7", message: "无法记住登录" }));
    show("#/user/hall");
    expect(screen.getByText("无法记住登录")).toBeInTheDocument();
    expect(sessionStorage.getItem("orvex:login-storage-warning")).toBeNull();
  });
});
