import { render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { resultOf } from ".";
import type { Row } from "../../../foundation/frame";
import { FAILED_TEXT, failureLines } from "./PaymentFailed";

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

  it("opens the failure details over the page with the order's amount and its first payment record", async () => {
    window.history.replaceState(null, "", "/#/user/payment?order=OD1&overlay=payment-failed");
    render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
    await until(() => expect(screen.getByRole("dialog", { name: "支付未完成" })).toBeInTheDocument());
    const dialog = screen.getByRole("dialog", { name: "支付未完成" });
    await until(() => expect(dialog).toHaveTextContent(FAILED_TEXT.generic));
    expect(dialog).toHaveTextContent("¥45.00");
    expect(dialog).toHaveTextContent("订单 OD1");
    expect(screen.getByRole("button", { name: "重新支付" })).toBeInTheDocument();
  });
});

describe("payment failure details", () => {
  it.each([
    ["records not read yet", null, "", [FAILED_TEXT.loading]],
    ["records unreadable", null, "无法连接服务", ["支付记录读取失败：无法连接服务。请在订单详情中查询支付记录。"]],
    ["no payment record", [{ operation: "refund", failure: null }], "", [FAILED_TEXT.generic]],
    ["a payment without a failure", [{ operation: "payment", failure: null }], "", [FAILED_TEXT.generic]],
    [
      "the first payment failed",
      [{ operation: "refund" }, { operation: "payment", failure: { message: "支付已过期", code: "expired", action: "付款单已过期，可重新发起付款。" } }, { operation: "payment", failure: null }],
      "",
      ["支付已过期", "付款单已过期，可重新发起付款。", "错误码：expired · 本次请求未生成支付二维码"],
    ],
  ])("%s", (_what, records, error, lines) => {
    expect(failureLines(records as Row[] | null, error)).toEqual(lines);
  });
});
