import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { MESSAGES } from "./cancellation";

// An order cancelled earlier through the review queue before anyone took it: the refund
// progress offers to continue it as the automatic refund, one reconcile at a time.

const order = (extra: Record<string, unknown> = {}) => ({
  id: "OD1", service: "三角洲 · 标准", server: "PC端 · QQ区", status: "售后中", amount: 45, paymentStatus: "已支付",
  afterSale: { openedAt: "2026-12-01T10:00:00+08:00", category: "时间安排有变", note: "", requestedCents: 4500 }, ...extra,
});

let cancellation: Record<string, unknown> | null;
let onReconcile: () => Answer;

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url).pathname;
  if (path === "/api/orders") return { body: [order()] };
  if (path === "/api/orders/OD1/cancellation") {
    const legacy = cancellation === null;
    return {
      body: {
        orderId: "OD1",
        eligibility: { kind: "automatic", paid: true, canCancel: false, blockedReason: "该订单已取消，可继续原路退款", message: "", legacyEligible: legacy },
        cancellation,
      },
    };
  }
  if (path === "/api/orders/OD1/cancellation/reconcile") {
    const result = onReconcile();
    if (!(result instanceof Error) && (result.status ?? 200) < 300) cancellation = ((result.body ?? {}) as Record<string, unknown>).cancellation as Record<string, unknown> ?? null;
    return result;
  }
  if (path === "/api/workspace") return { body: { records: {}, notices: [], reviews: [] } };
  return { body: [] };
}

let service: ReturnType<typeof fakeService>;
const reconciles = () => service.seen.filter((r) => r.method === "POST" && r.url.endsWith("/cancellation/reconcile"));
const dialog = () => screen.getByRole("dialog", { name: "退款进度" });

async function openDetail() {
  window.history.replaceState(null, "", "/#/user/aftersales?overlay=refund-detail&order=OD1");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => expect(within(dialog()).getByText("未接单取消可继续原路退款")).toBeInTheDocument());
}

beforeAll(async () => {
  await Promise.all([import("./RefundDetail"), import("./index")]);
});
beforeEach(() => {
  vi.useFakeTimers();
  cancellation = null;
  onReconcile = () => ({ body: order({ status: "退款处理中", cancellation: { kind: "automatic", state: "refund_pending", message: "未接单取消，正在按原支付渠道退款。", refundId: "RF9" } }) });
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("an old cancellation in the refund progress", { timeout: 60_000 }, () => {
  it("offers to continue without review and then shows the automatic refund", async () => {
    await openDetail();
    expect(within(dialog()).getByText("这是之前取消、尚未完成退款的未接单订单。点击继续后，将核对原支付和原退款记录，无需再等后台审核。")).toBeInTheDocument();
    expect(within(dialog()).getByText("未接单取消，无需后台审核。")).toBeInTheDocument();
    act(() => void fireEvent.click(within(dialog()).getByRole("button", { name: "继续原路退款（无需审核）" })));
    await act(() => vi.advanceTimersByTimeAsync(0));
    await until(() => expect(within(dialog()).getByText("原路退款处理中")).toBeInTheDocument());
    expect(within(dialog()).getByText("退款编号：RF9")).toBeInTheDocument();
    expect(within(dialog()).getByRole("button", { name: "核查原支付与退款" })).toBeInTheDocument();
    expect(reconciles()).toHaveLength(1);
  });

  it("keeps the offer after a lost connection or an answer it cannot verify", async () => {
    onReconcile = () => lostConnection();
    await openDetail();
    const button = () => within(dialog()).getByRole("button", { name: "继续原路退款（无需审核）" });
    act(() => void fireEvent.click(button()));
    await until(() => expect(within(dialog()).getByText(MESSAGES.reconcileNetwork)).toBeInTheDocument());
    onReconcile = () => ({ body: order({ status: "售后中" }) });
    act(() => void fireEvent.click(button()));
    await until(() => expect(within(dialog()).getByText(MESSAGES.reconcileReceipt)).toBeInTheDocument());
    expect(button()).toBeEnabled();
    expect(reconciles()).toHaveLength(2);
  });
});
