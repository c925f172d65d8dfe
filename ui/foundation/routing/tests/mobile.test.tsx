import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BottomNav, MobileHeader, navigate, useCurrentRoute } from "..";
import { SessionContext, type SessionContextValue } from "../../session";
import { stubMedia } from "../../components/tests/media";

function session(dirty: boolean): SessionContextValue {
  return { role: "user", account: null, roles: [], switchRole: () => {}, registerDraft: () => {}, dirty, busy: dirty, error: "" };
}

beforeEach(() => {
  stubMedia(["(max-width: 760px)"]);
  window.history.replaceState(null, "", "/user/hall/");
});

describe("MobileHeader", () => {
  it.each([
    ["user", "hall", false], ["user", "orders", false], ["user", "notifications", false], ["user", "profile", false],
    ["worker", "workbench", false], ["worker", "pool", false], ["worker", "orders", false], ["worker", "notifications", false],
    ["worker", "profile", false], ["user", "workers", true], ["worker", "income", true],
  ] as const)("%s %s shows a back button: %s", (workspace, view, back) => {
    render(<MobileHeader workspace={workspace} view={view} query={{}} go={vi.fn()} />);
    expect(Boolean(screen.queryByRole("button", { name: "返回上一页" }))).toBe(back);
  });

  it("shows the brand on the home view and the title elsewhere", () => {
    const { rerender } = render(<MobileHeader workspace="user" view="hall" query={{}} go={vi.fn()} />);
    expect(screen.getByText("澜岳电竞")).toBeInTheDocument();
    rerender(<MobileHeader workspace="user" view="hall" query={{ view: "services" }} go={vi.fn()} />);
    expect(screen.getByRole("heading", { name: "服务大厅" })).toBeInTheDocument();
  });

  it("is absent on chat and in the wide layout", () => {
    const { rerender } = render(<MobileHeader workspace="user" view="chat" query={{}} go={vi.fn()} />);
    expect(screen.queryByRole("banner")).not.toBeInTheDocument();
    stubMedia([]);
    rerender(<MobileHeader workspace="user" view="orders" query={{}} go={vi.fn()} />);
    expect(screen.queryByRole("button", { name: "联系平台客服" })).not.toBeInTheDocument();
  });

  it.each([
    [100, "99+", "打开消息中心，99+条未读"],
    [7, "7", "打开消息中心，7条未读"],
    [0, null, "打开消息中心"],
  ])("the message button badge for %i unread is %s and is announced in its name", (unread, text, name) => {
    render(<MobileHeader workspace="user" view="orders" query={{}} go={vi.fn()} unread={unread} />);
    const button = screen.getByRole("button", { name });
    if (text) expect(button).toHaveTextContent(text);
    else expect(button.textContent).toBe("");
  });

  it("goes to support and to the message centre, which shows no message button itself", async () => {
    const user = userEvent.setup();
    const go = vi.fn();
    const { rerender } = render(<MobileHeader workspace="worker" view="pool" query={{}} go={go} />);
    await user.click(screen.getByRole("button", { name: "联系平台客服" }));
    expect(go).toHaveBeenLastCalledWith("worker/chat", "channel=support");
    await user.click(screen.getByRole("button", { name: "打开消息中心" }));
    expect(go).toHaveBeenLastCalledWith("worker/notifications");
    rerender(<MobileHeader workspace="worker" view="notifications" query={{}} go={go} />);
    expect(screen.queryByRole("button", { name: "打开消息中心" })).not.toBeInTheDocument();
  });

  it("asks before leaving unsaved input and leaves without saving on 离开此页", async () => {
    const user = userEvent.setup();
    const go = vi.fn();
    render(
      <SessionContext.Provider value={session(true)}>
        <MobileHeader workspace="user" view="checkout" query={{}} go={go} />
      </SessionContext.Provider>,
    );
    await user.click(screen.getByRole("button", { name: "返回上一页" }));
    const dialog = screen.getByRole("dialog", { name: "离开当前填写？" });
    expect(dialog).toHaveAccessibleDescription("本页尚有未提交的内容，离开后需要重新填写。");
    await user.click(within(dialog).getByRole("button", { name: "继续填写" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(go).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "返回上一页" }));
    await user.click(screen.getByRole("button", { name: "离开此页" }));
    expect(go).toHaveBeenCalledWith("user/hall", "view=services");
  });

  it("goes straight back through the history without unsaved input", async () => {
    const user = userEvent.setup();
    navigate("user/workers");
    navigate("user/workers", "overlay=book");
    const back = vi.spyOn(window.history, "go").mockImplementation(() => {});
    render(
      <SessionContext.Provider value={session(false)}>
        <MobileHeader workspace="user" view="workers" query={{ overlay: "book" }} go={vi.fn()} />
      </SessionContext.Provider>,
    );
    await user.click(screen.getByRole("button", { name: "返回上一页" }));
    expect(back).toHaveBeenCalledWith(-2);
  });
});

describe("visual viewport values", () => {
  let viewport: EventTarget & { height: number; offsetTop: number };
  beforeEach(() => {
    viewport = Object.assign(new EventTarget(), { height: 800, offsetTop: 0 });
    vi.stubGlobal("visualViewport", viewport);
    vi.stubGlobal("innerHeight", 800);
  });
  afterEach(() => document.documentElement.removeAttribute("style"));

  it("follows the keyboard while a text field has focus and removes the values with the header", () => {
    const root = document.documentElement;
    const { unmount } = render(<><MobileHeader workspace="user" view="orders" query={{}} go={vi.fn()} /><input aria-label="备注" /></>);
    expect(root.style.getPropertyValue("--app-viewport-height")).toBe("800px");
    expect(root.dataset.mobileKeyboard).toBe("false");

    act(() => screen.getByRole("textbox", { name: "备注" }).focus());
    act(() => {
      Object.assign(viewport, { height: 700, offsetTop: 30 });
      viewport.dispatchEvent(new Event("resize"));
    });
    expect(root.dataset.mobileKeyboard).toBe("false");
    act(() => {
      viewport.height = 420;
      viewport.dispatchEvent(new Event("resize"));
    });
    expect(root.style.getPropertyValue("--app-viewport-height")).toBe("420px");
    expect(root.style.getPropertyValue("--app-viewport-offset-top")).toBe("30px");
    expect(root.dataset.mobileKeyboard).toBe("true");

    act(() => screen.getByRole("textbox", { name: "备注" }).blur());
    expect(root.dataset.mobileKeyboard).toBe("false");
    unmount();
    expect(root.style.getPropertyValue("--app-viewport-height")).toBe("");
    expect(root.dataset.mobileKeyboard).toBeUndefined();
  });
});

describe("BottomNav", () => {
  it.each([
    ["user", "hall", {}, "首页"], ["user", "hall", { view: "services" }, "大厅"], ["user", "payment", {}, "大厅"],
    ["user", "order", {}, "订单"], ["user", "chat", {}, "消息"], ["user", "aftersales", {}, "我的"],
    ["worker", "workbench", {}, "工作台"], ["worker", "pool", {}, "抢单"], ["worker", "deposit", {}, "我的"], ["worker", "chat", {}, "消息"],
  ] as const)("%s %s %j marks %s", (workspace, view, query, active) => {
    render(<BottomNav workspace={workspace} view={view} query={query} go={vi.fn()} />);
    const nav = screen.getByRole("navigation", { name: `${workspace === "user" ? "用户端" : "打手端"}底部导航` });
    const current = within(nav).getAllByRole("link").filter((link) => link.getAttribute("aria-current") === "page");
    expect(current.map((link) => link.textContent)).toEqual([active]);
  });

  it("links to the views, moves by go on a plain click and carries the unread badge", async () => {
    const user = userEvent.setup();
    const go = vi.fn();
    const scroll = vi.fn();
    vi.stubGlobal("scrollTo", scroll);
    render(<BottomNav workspace="user" view="hall" query={{}} go={go} unread={100} />);
    const hall = screen.getByRole("link", { name: "大厅" });
    expect(hall).toHaveAttribute("href", "/user/hall/?view=services");
    await user.click(hall);
    expect(go).toHaveBeenCalledWith("user/hall", "view=services");
    expect(scroll).toHaveBeenCalledWith({ top: 0 });
    const messages = screen.getByRole("link", { name: "消息，99+条未读" });
    expect(messages).toHaveTextContent("99+");
  });

  it("shows no badge at 0 unread", () => {
    render(<BottomNav workspace="worker" view="pool" query={{}} go={vi.fn()} unread={0} />);
    expect(screen.getByRole("link", { name: "消息" })).toHaveTextContent(/^消息$/);
  });
});

describe("useCurrentRoute", () => {
  it("follows navigate and the browser's own route changes", () => {
    function Probe() {
      return <output>{useCurrentRoute()}</output>;
    }
    render(<Probe />);
    expect(screen.getByRole("status")).toHaveTextContent("#/user/hall");
    act(() => {
      navigate("user/orders", "order=A1");
    });
    expect(screen.getByRole("status")).toHaveTextContent("#/user/orders?order=A1");
    act(() => {
      window.history.replaceState(null, "", "/user/#/user/profile");
      window.dispatchEvent(new HashChangeEvent("hashchange"));
    });
    expect(screen.getByRole("status")).toHaveTextContent("#/user/profile");
  });
});
