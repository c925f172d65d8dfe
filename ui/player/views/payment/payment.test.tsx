import { render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { resultOf } from ".";

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/orders") return { body: [{ id: "OD1", status: "待接单", amount: 45, paidAt: "2026-12-13T10:00:00Z", paymentStatus: "已支付" }] };
  if (path === "/api/channels/orders/OD1/history")
    return { body: [
      { id: "PA1", operation: "payment", channel: "wechat", amountCents: 4500, label: "支付成功", state: "paid", failure: null, createdAt: "2026-12-13T09:59:00Z", completedAt: "2026-12-13T10:00:00Z" },
      { id: "PA0", operation: "payment", channel: "alipay", amountCents: 4500, label: "支付已关闭", state: "failed", failure: { message: "渠道拒绝了本次付款", code: "refused" }, createdAt: "2026-12-13T09:50:00Z", completedAt: null },
    ] };
  if (path === "/api/workspace") return { body: { records: {}, notices: [], reviews: [] } };
  return { body: [] };
}

beforeAll(async () => {
  await import(".");
});
beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-12-13T10:01:00Z") });
  fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("payment result page", { timeout: 60_000 }, () => {
  it("words each state of the order", () => {
    expect(resultOf({ status: "待付款" })).toBe("unpaid");
    expect(resultOf({ status: "待接单", paidAt: "x" })).toBe("paid");
    expect(resultOf({ status: "待接单", paymentStatus: "无需支付" })).toBe("paid");
    expect(resultOf({ status: "已取消", paidAt: "x" })).toBe("cancelled");
    expect(resultOf({ status: "退款失败" })).toBe("refunding");
    expect(resultOf({ status: "待接单" })).toBe("unknown");
  });

  it("shows a paid order with its payment records in Beijing time", async () => {
    window.history.replaceState(null, "", "/#/user/payment?order=OD1");
    render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
    await until(() => expect(screen.getByRole("heading", { name: "订单支付成功" })).toBeInTheDocument());
    expect(screen.getByText("订单 OD1 · 应付 ¥45.00")).toBeInTheDocument();
    expect(screen.getByText("可在我的订单中查看匹配进度。打手接单后将通过站内消息通知你。")).toBeInTheDocument();
    await until(() => expect(screen.getByRole("row", { name: /订单付款 PA1/ })).toHaveTextContent("微信支付¥45.00支付成功2026-12-13 18:00"));
    expect(screen.getByRole("row", { name: /订单付款 PA0/ })).toHaveTextContent("支付已关闭 · 渠道拒绝了本次付款 · refused2026-12-13 17:50");
    expect(screen.getByRole("button", { name: "查看订单" })).toBeInTheDocument();
  });
});
