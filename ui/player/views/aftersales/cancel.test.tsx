import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { checkCancelAnswer, checkStatus, MESSAGES } from "./cancellation";

const KEY = "orvex:cancel:7:OD1";
let kind: "automatic" | "aftersale";
let cancellation: Record<string, unknown> | null;
let onCancel: (request: SeenRequest) => Answer;

const order = (extra: Record<string, unknown> = {}) => ({ id: "OD1", service: "三角洲 · 标准", server: "PC端 · QQ区", status: "待接单", amount: 60, paymentStatus: "已支付", ...extra });

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url).pathname;
  if (path === "/api/orders") return { body: [order()] };
  if (path === "/api/orders/OD1/cancellation") {
    return { body: { orderId: "OD1", eligibility: { kind, paid: true, canCancel: true, blockedReason: "", message: "", legacyEligible: false }, cancellation } };
  }
  if (path === "/api/orders/OD1/actions/cancel-order") {
    const result = onCancel(request);
    // The service's own status follows what it committed.
    if (!(result instanceof Error) && (result.status ?? 200) < 300) cancellation = ((result.body ?? {}) as Record<string, unknown>).cancellation as Record<string, unknown> ?? null;
    return result;
  }
  if (path === "/api/workspace") return { body: { records: {}, notices: [], reviews: [] } };
  return { body: [] };
}

let service: ReturnType<typeof fakeService>;
const posts = () => service.seen.filter((r) => r.method === "POST" && r.url.endsWith("/actions/cancel-order")).map((r) => JSON.parse(r.body ?? "{}") as Record<string, unknown>);
const dialog = () => screen.getByRole("dialog", { name: "取消订单" });
const click = async (name: string) => {
  act(() => void fireEvent.click(within(dialog()).getByRole("button", { name })));
  await act(() => vi.advanceTimersByTimeAsync(0));
};

async function openDialog() {
  window.history.replaceState(null, "", "/#/user/order?overlay=cancel-order&order=OD1");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => expect(within(dialog()).getByText("暂未有打手接单，取消后自动按原支付渠道退款，无需后台审核。")).toBeInTheDocument());
}

beforeAll(async () => {
  await Promise.all([import("./CancelOrder"), import("../order")]);
});
beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
  kind = "automatic";
  cancellation = null;
  onCancel = () => ({ body: order({ status: "退款处理中", cancellation: { kind: "automatic", state: "refund_pending", message: "未接单取消，正在按原支付渠道退款。", refundId: "RF1" } }) });
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("cancellation dialog", { timeout: 60_000 }, () => {
  it("cancels a paid order before acceptance with a stored request, then shows the refund progress", async () => {
    await openDialog();
    await click("取消并原路退款");
    await until(() => expect(within(dialog()).getByText("原路退款处理中")).toBeInTheDocument());
    const [body] = posts();
    expect(body).toMatchObject({ expectedKind: "automatic", reason: "时间安排有变", note: "", 取消原因: "时间安排有变", 补充说明: "" });
    expect(typeof body!.requestId).toBe("string");
    expect(within(dialog()).getByText("退款编号：RF1")).toBeInTheDocument();
    expect(within(dialog()).getByText("正在自动刷新，请勿重复申请退款。")).toBeInTheDocument();
    expect(sessionStorage.getItem(KEY)).toBeNull();
    expect(within(dialog()).getByRole("button", { name: "关闭" })).toBeInTheDocument();
  });

  it("keeps the request when the connection drops, survives closing and reopening, and resends the same requestId", async () => {
    onCancel = () => lostConnection();
    await openDialog();
    await click("取消并原路退款");
    await until(() => expect(within(dialog()).getByText(MESSAGES.unknownOutcome)).toBeInTheDocument());
    const stored = JSON.parse(sessionStorage.getItem(KEY) ?? "null") as Record<string, unknown>;
    expect(stored.requestId).toBe(posts()[0]!.requestId);
    expect(within(dialog()).getByRole("button", { name: "按原请求继续确认" })).toBeEnabled();

    cleanup();
    onCancel = () => ({ status: 500, body: { detail: "服务暂不可用，请稍后重试（模拟故障）" } });
    await openDialog();
    expect(within(dialog()).getByRole("button", { name: "按原请求继续确认" })).toBeInTheDocument();
    await click("按原请求继续确认");
    await until(() => expect(within(dialog()).getByText("服务暂不可用，请稍后重试（模拟故障）")).toBeInTheDocument());
    onCancel = () => ({ body: order({ status: "已取消", cancellation: { kind: "automatic", state: "refunded", message: "已按原支付渠道退款。", refundId: "RF1" } }) });
    await click("按原请求继续确认");
    await until(() => expect(within(dialog()).getByText("已原路退款")).toBeInTheDocument());
    const sent = posts();
    expect(sent).toHaveLength(3);
    expect(new Set(sent.map((b) => b.requestId)).size).toBe(1);
    expect(sessionStorage.getItem(KEY)).toBeNull();
  });

  it("treats an answer it cannot verify as unconfirmed and keeps the request", async () => {
    onCancel = () => ({ body: order({ status: "已取消" }) });
    await openDialog();
    await click("取消并原路退款");
    await until(() => expect(within(dialog()).getByText(MESSAGES.automaticReceipt)).toBeInTheDocument());
    expect(sessionStorage.getItem(KEY)).not.toBeNull();
    expect(within(dialog()).getByRole("button", { name: "按原请求继续确认" })).toBeInTheDocument();
  });

  it("a 409 refusal removes the stored request and lets the user start over", async () => {
    onCancel = () => ({ status: 409, body: { detail: "该订单已提交过取消申请" } });
    await openDialog();
    await click("取消并原路退款");
    await until(() => expect(within(dialog()).getByText("该订单已提交过取消申请")).toBeInTheDocument());
    expect(sessionStorage.getItem(KEY)).toBeNull();
    expect(within(dialog()).getByRole("button", { name: "取消并原路退款" })).toBeEnabled();
  });

  it("asks again when a worker accepted meanwhile, then sends an after-sales request", async () => {
    onCancel = () => ({ body: order({ status: "售后中", cancellation: { kind: "aftersale", state: "aftersale_pending", message: "", refundId: null } }) });
    await openDialog();
    kind = "aftersale";
    await act(() => vi.advanceTimersByTimeAsync(3_100));
    await until(() => expect(within(dialog()).getByRole("button", { name: "提交取消售后申请" })).toBeInTheDocument());
    await click("提交取消售后申请");
    expect(within(dialog()).getByText(MESSAGES.kindChanged)).toBeInTheDocument();
    expect(posts()).toHaveLength(0);
    await click("提交取消售后申请");
    await until(() => expect(within(dialog()).getByText("取消售后申请已提交")).toBeInTheDocument());
    expect(posts()[0]).toMatchObject({ expectedKind: "aftersale" });
    expect(within(dialog()).getByText(/本单已有打手接单，按原售后流程核查。 当前状态：售后中/)).toBeInTheDocument();
  });
});

describe("cancellation checks", () => {
  const eligibility = { kind: "automatic", paid: true, canCancel: true };
  it.each([
    ["another order", { orderId: "OD2", eligibility }, MESSAGES.eligibilityUnverified],
    ["an unknown kind", { orderId: "OD1", eligibility: { ...eligibility, kind: "manual" } }, MESSAGES.eligibilityUnverified],
    ["paid not a boolean", { orderId: "OD1", eligibility: { ...eligibility, paid: "yes" } }, MESSAGES.eligibilityUnverified],
    ["an after-sales state on an automatic cancellation", { orderId: "OD1", eligibility, cancellation: { kind: "automatic", state: "aftersale_pending" } }, MESSAGES.progressUnverified],
    ["a cancellation of the other kind", { orderId: "OD1", eligibility, cancellation: { kind: "aftersale", state: "refunded" } }, MESSAGES.progressUnverified],
  ])("refuses a status for %s", (_, value, message) => {
    expect(checkStatus(value, "OD1")).toEqual({ ok: false, message });
  });
  it("accepts the after-sales states only for an after-sales cancellation", () => {
    expect(checkCancelAnswer({ id: "OD1", status: "售后中", cancellation: { kind: "aftersale", state: "aftersale_resolved" } }, "OD1", "aftersale").ok).toBe(true);
    expect(checkCancelAnswer({ id: "OD1", status: "售后中", cancellation: { kind: "automatic", state: "aftersale_pending" } }, "OD1", "automatic")).toEqual({ ok: false, message: MESSAGES.automaticReceipt });
    expect(checkCancelAnswer({ id: "OD1", cancellation: { kind: "aftersale", state: "refunded" } }, "OD1", "aftersale")).toEqual({ ok: false, message: MESSAGES.aftersaleReceipt });
  });
});
