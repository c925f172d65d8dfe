import { render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

let orders: Record<string, unknown>[];

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/orders") return { body: orders };
  if (path === "/api/workspace") return { body: { records: {}, notices: [], reviews: [] } };
  return { body: [] };
}

const base = {
  id: "OD7", service: "三角洲 · 双人护航", server: "PC端 · QQ区", user: "阿杰", time: "2026-12-14 19:00", duration: "2小时",
  amount: 150.5, refundableAmount: 150.5, originalPaymentCents: 12000, requiredWorkers: 2, progress: 0, serviceStarted: false,
  orderRules: { paymentMinutes: 15, allowCancel: true }, history: [],
};

async function show(route: string) {
  window.history.replaceState(null, "", `/${route}`);
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
}

beforeAll(async () => {
  await Promise.all([import("."), import("../orders")]);
});
beforeEach(() => {
  vi.useFakeTimers();
  fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("order page and list", { timeout: 60_000 }, () => {
  it("shows a half-filled two-worker order with its empty slot, the offline difference and its operations", async () => {
    orders = [{ ...base, status: "待接单", participants: [{ id: "9", name: "夜航", status: "accepted" }] }];
    await show("#/user/order?order=OD7");
    await until(() => expect(screen.getByRole("heading", { name: "订单详情", level: 1 })).toBeInTheDocument());
    expect(screen.getByText("ORDER / OD7")).toBeInTheDocument();
    expect(screen.getByText("已确认 1/2")).toBeInTheDocument();
    expect(screen.getByText("待补齐打手")).toBeInTheDocument();
    expect(screen.getByText("线下净补收")).toBeInTheDocument();
    expect(screen.getByText("30.50 元")).toBeInTheDocument();
    const operations = screen.getByRole("heading", { name: "订单操作" }).closest("section") as HTMLElement;
    for (const name of ["取消订单", "申请退款", "申请平台介入", "支付记录"]) expect(within(operations).getByRole("button", { name })).toBeInTheDocument();
    expect(within(operations).queryByRole("button", { name: "要求补充凭证" })).toBeNull();
    expect(screen.getByText("正在等待打手接单")).toBeInTheDocument();
  });

  it("offers neither extension nor cancellation on a running order from customer service", async () => {
    orders = [{ ...base, status: "服务中", source: "offline", serviceStarted: true, progress: 40 }];
    await show("#/user/order?order=OD7");
    await until(() => expect(screen.getByText("服务正在进行中")).toBeInTheDocument());
    expect(screen.queryByRole("button", { name: "一键续单" })).toBeNull();
    expect(screen.queryByRole("button", { name: "取消订单" })).toBeNull();
  });

  it("filters the list by status and offers payment for an unpaid order", async () => {
    orders = [{ ...base, status: "待付款", worker: "待分配" }, { ...base, id: "OD8", status: "已完成", participants: [{ name: "北辰", status: "accepted" }] }];
    await show("#/user/orders");
    await until(() => expect(screen.getByRole("heading", { name: "我的订单", level: 1 })).toBeInTheDocument());
    const filter = screen.getByRole("group", { name: "订单状态" });
    expect(within(filter).getAllByRole("button")).toHaveLength(14);
    const unpaid = screen.getByRole("row", { name: /OD7/ });
    expect(unpaid).toHaveTextContent("等待匹配打手");
    expect(unpaid).toHaveTextContent("12-14 19:00 2小时");
    expect(within(unpaid).getByRole("button", { name: "去支付 OD7" })).toBeInTheDocument();
    within(filter).getByRole("button", { name: "已完成" }).click();
    await until(() => expect(screen.queryByRole("row", { name: /OD7/ })).toBeNull());
    expect(screen.getByRole("row", { name: /OD8/ })).toHaveTextContent("北辰 · 已接受");
  });
});
