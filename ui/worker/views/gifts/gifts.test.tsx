import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { Platform } from "../../frame";

let gifts: Answer;

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  if (path === "/api/worker/realname") return { body: { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true } };
  if (path === "/api/orders") return { body: [] };
  if (path === "/api/workspace") return { body: { records: {}, notices: [], reviews: [] } };
  if (path === "/api/workers") return { body: [{ id: 7, name: "阿杰", status: "可接单" }] };
  if (path === "/api/gifts") return gifts;
  return { status: 404, body: { detail: "未找到" } };
}

const record = (id: string, total: number, quantity: number, sender: string, extra: Record<string, unknown> = {}) => ({
  id, giftName: "棒棒糖", kind: "candy", quantity, total, unitPrice: total / quantity, sender, recipient: "阿杰",
  time: "2026-12-13T02:00:00Z", payment: "账户余额", sandbox: false, message: "", status: "已送达", ...extra,
});

describe("received gifts view", { timeout: 90_000 }, () => {
  beforeEach(() => {
    gifts = {
      body: {
        records: [record("GR1", 0.1, 1, "小明", { message: "谢谢带飞", payment: "支付宝", sandbox: true }), record("GR2", 0.2, 2, "小明"), record("GR3", 1, 1, "小红")],
        giftIncome: [{ id: "GR1", source: "gift", status: "结算期内", netCents: 8, paidCents: 0, feeBps: 2000, feeRule: "礼物抽成", settlementTimingKnown: true }],
      },
    };
    fakeService(answer);
    vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  });
  afterEach(() => window.history.replaceState(null, "", "/"));
  const show = (route: string) => {
    window.history.replaceState(null, "", `/worker/#/${route}`);
    render(<Platform account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  };

  it("sums in cents, counts senders and opens a record with its income", async () => {
    show("worker/gifts");
    await screen.findByText("¥1.30", {}, { timeout: 40_000 });
    expect(screen.getByText("共 3 笔赠送")).toBeInTheDocument();
    expect(screen.getAllByText("收益状态暂未读取")).toHaveLength(2);
    const row = screen.getByRole("row", { name: /GR1/ });
    fireEvent.click(within(row).getByRole("button", { name: "查看详情" }));
    const dialog = await screen.findByRole("dialog", { name: "打赏详情" });
    expect(await within(dialog).findByText("“谢谢带飞”")).toBeInTheDocument();
    expect(within(dialog).getByText("支付宝（测试）")).toBeInTheDocument();
    expect(within(dialog).getByText("20% · 礼物抽成")).toBeInTheDocument();
    expect(within(dialog).getByText("尚未结算")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭详情" }));
  });

  it("says so for a record not in the store", async () => {
    show("worker/gifts?overlay=gift-record&record=GR404");
    const dialog = await screen.findByRole("dialog", { name: "打赏详情" }, { timeout: 40_000 });
    expect(await within(dialog).findByText("未找到这条打赏记录，请关闭后从列表重新选择。", {}, { timeout: 40_000 })).toBeInTheDocument();
  });

  it("shows the store's failure instead of the view", async () => {
    gifts = { status: 503, body: { detail: "礼物服务维护中" } };
    show("worker/gifts");
    expect(await screen.findByText("礼物服务维护中", {}, { timeout: 40_000 })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "收到的礼物", level: 1 })).toBeNull();
  });
});
