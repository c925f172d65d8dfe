import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { AccountHub, Avatar, BackToHub, MobileOrderCard } from "..";

describe("MobileOrderCard", () => {
  const order = {
    id: "A1024", status: "待接单", source: "offline", service: "战术护航", time: "2026-12-13 20:00", server: "微信区",
    amount: 128, requiredWorkers: 3, participants: [{ status: "accepted" }, { status: "invited" }], estimatedNetCents: 10250,
  };

  it("shows crew, missing seats, price and, for workers, the expected income", async () => {
    const user = userEvent.setup();
    const onOpen = vi.fn();
    render(<MobileOrderCard order={order} workspace="worker" onOpen={onOpen} actions={<button type="button">接单</button>} />);
    expect(screen.getByText("客服派单")).toBeInTheDocument();
    expect(screen.getByText("3人单 · 已到位1/3")).toBeInTheDocument();
    expect(screen.getByText("还缺2位打手")).toBeInTheDocument();
    expect(screen.getByText("¥128.00")).toBeInTheDocument();
    expect(screen.getByText("预计收益 ¥102.50")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "查看订单A1024" }));
    expect(onOpen).toHaveBeenCalled();
  });

  it("hides income for players and missing seats when the crew is complete", () => {
    render(<MobileOrderCard order={{ ...order, source: "online", requiredWorkers: undefined, participants: [{ status: "accepted" }] }} workspace="user" onOpen={vi.fn()} />);
    expect(screen.getByText("在线订单")).toBeInTheDocument();
    expect(screen.getByText("1人单 · 已到位1/1")).toBeInTheDocument();
    expect(screen.queryByText(/还缺/)).not.toBeInTheDocument();
    expect(screen.queryByText(/预计收益/)).not.toBeInTheDocument();
  });
});

describe("AccountHub", () => {
  const groups = [
    { title: "接单工作", cards: [{ icon: "dashboard", title: "工作台", path: "worker/workbench" }] },
    { title: "成长与设置", tone: "blue" as const, cards: [
      { icon: "bell", title: "消息中心", path: "worker/notifications" },
      { icon: "user", title: "服务资料", path: "worker/profile", query: "section=details" },
    ] },
  ];

  it("links its cards, counts unseen notices and opens the details and the logout dialog", async () => {
    const user = userEvent.setup();
    const go = vi.fn();
    const onLogout = vi.fn();
    render(
      <AccountHub
        workspace="worker" name="阿岳" subtitle="yue01" chips={["已实名认证"]} groups={groups} unseenNotices={120}
        switchControl={<div>切换控件</div>} primaryAction={{ label: "缴纳保证金", onClick: vi.fn() }}
        onLogout={onLogout} go={go} routeHref={(path, query) => `/${path}/${query ? `?${query}` : ""}`}
      />,
    );
    const hub = screen.getByRole("region", { name: "我的功能中心" });
    expect(within(hub).getByText("打手端")).toBeInTheDocument();
    const notices = screen.getByRole("link", { name: "消息中心，99+条未读" });
    expect(notices).toHaveAttribute("href", "/worker/notifications/");
    const details = screen.getByRole("link", { name: "服务资料" });
    expect(details).toHaveAttribute("href", "/worker/profile/?section=details");
    await user.click(details);
    expect(go).toHaveBeenLastCalledWith("worker/profile", "section=details");
    await user.click(screen.getByRole("button", { name: "查看与编辑我的资料" }));
    expect(go).toHaveBeenLastCalledWith("worker/profile", "section=details");
    await user.click(screen.getByRole("button", { name: "退出当前账号" }));
    expect(onLogout).toHaveBeenCalled();
    expect(screen.getByText("切换控件")).toBeInTheDocument();
  });

  it("the details screen returns to the hub at the top", async () => {
    const user = userEvent.setup();
    const go = vi.fn();
    const scroll = vi.fn();
    vi.stubGlobal("scrollTo", scroll);
    render(<BackToHub workspace="user" go={go} />);
    await user.click(screen.getByRole("button", { name: "返回我的" }));
    expect(go).toHaveBeenCalledWith("user/profile");
    expect(scroll).toHaveBeenCalledWith({ top: 0 });
  });
});

describe("Avatar", () => {
  it.each([
    [undefined, "/assets/club-brand.webp"],
    ["/assets/club-brand.webp", "/assets/club-brand.webp"],
    ["blob:abc", "blob:abc"],
  ])("for %s shows %s", (src, shown) => {
    render(<Avatar src={src} />);
    expect(screen.getByRole("img", { name: "用户" })).toHaveAttribute("src", shown);
  });
});
