import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, recordEvents, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PaymentPanel, type PaymentPanelProps } from "..";

const NOW = Date.parse("2026-12-13T10:00:00Z");
const attempt = (change: Record<string, unknown> = {}) => ({
  id: "PA1", state: "pending", channel: "wechat", kind: "order", mode: "simulated", amountCents: 4500, title: "订单应付金额",
  expiresAt: "2026-12-13T10:15:00Z", checkoutType: "qr", qr: true, qrUrl: "http://127.0.0.1:8780/pay/PA1", canRetry: true, failure: null,
  ...change,
});

let routes: Record<string, (request: SeenRequest) => Answer | Promise<Answer>>;
let service: ReturnType<typeof fakeService>;
const path = (request: SeenRequest) => { const u = new URL(request.url); return `${request.method} ${u.pathname}${u.search}`; };
const sent = (start: string) => service.seen.filter((request) => path(request).startsWith(start));
const bodyOf = (request: SeenRequest) => JSON.parse(request.body ?? "{}") as Record<string, unknown>;

function show(extra: Partial<PaymentPanelProps> = {}) {
  const props: PaymentPanelProps = { kind: "order", orderId: "OD1", workers: 2, price: 45, title: "订单应付金额", onClose: vi.fn(), onDone: vi.fn(), onFailed: vi.fn(), ...extra };
  render(<PaymentPanel {...props} />);
  return props;
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  routes = {
    "GET /api/channels/status": () => ({ body: { channels: ["alipay", "wechat"], mode: "live" } }),
    "GET /api/channels/pending?kind=order&target=OD1": () => ({ body: [] }),
    "GET /api/wallet/balance": () => ({ body: { balanceCents: 10000 } }),
  };
  service = fakeService((request) => {
    const key = path(request);
    const route = Object.keys(routes).find((start) => key === start) ?? Object.keys(routes).find((start) => key.startsWith(start));
    return route ? routes[route](request) : { status: 404, body: { detail: `no route ${key}` } };
  });
});
afterEach(() => vi.useRealTimers());

describe("payment panel", { timeout: 30_000 }, () => {
  it("finds the open attempt again, shows its QR and countdown, and learns of the payment by polling", async () => {
    let state = "pending";
    routes["GET /api/channels/pending?kind=order&target=OD1"] = () => ({ body: [attempt()] });
    routes["GET /api/channels/payments/PA1?refresh=true"] = () => ({ body: attempt({ state }) });
    const props = show();
    await until(() => expect(screen.getByText("微信支付扫码支付")).toBeInTheDocument());
    expect(screen.getByText("订单 OD1 · 2人接单")).toBeInTheDocument();
    expect(screen.queryByRole("group", { name: "支付方式" })).toBeNull();
    await until(() => expect(screen.getByRole("img", { name: "支付二维码" })).toBeInTheDocument());
    expect(screen.getByText("请在 15:00 内完成付款")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(screen.getByText("请在 14:58 内完成付款")).toBeInTheDocument();
    expect(screen.getByText("支付状态自动更新中，无需手动刷新")).toBeInTheDocument();

    state = "paid";
    await act(() => vi.advanceTimersByTimeAsync(3_100));
    await until(() => expect(screen.getByText("支付成功")).toBeInTheDocument());
    expect(props.onDone).toHaveBeenCalledTimes(1);
    const polls = sent("GET /api/channels/payments/PA1").length;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(sent("GET /api/channels/payments/PA1")).toHaveLength(polls);  // stopped at the final state
    expect(props.onDone).toHaveBeenCalledTimes(1);
  });

  it("backs off after failed checks and says not to pay again", async () => {
    routes["GET /api/channels/pending?kind=order&target=OD1"] = () => ({ body: [attempt()] });
    routes["GET /api/channels/payments/PA1?refresh=true"] = () => lostConnection();
    show();
    await until(() => expect(screen.getByText(/暂未确认支付结果，正在自动重试。若已扣款/)).toBeInTheDocument());
    const after = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    expect(sent("GET /api/channels/payments/PA1")).toHaveLength(1);
    await after(5_900);
    expect(sent("GET /api/channels/payments/PA1")).toHaveLength(1);
    await after(200);  // 6 s after the first failure
    expect(sent("GET /api/channels/payments/PA1")).toHaveLength(2);
    await after(12_100);  // 12 s after the second
    expect(sent("GET /api/channels/payments/PA1")).toHaveLength(3);
  });

  it("recovers a creation whose answer was lost by its requestId, without a second attempt", async () => {
    routes["POST /api/channels/payments"] = () => ({ status: 502, body: { detail: "网关错误" } });
    let lookups = 0;
    routes["GET /api/channels/pending?kind=order&requestId="] = () => (++lookups === 1 ? lostConnection() : { body: [attempt({ channel: "alipay" })] });
    routes["GET /api/channels/payments/PA1?refresh=true"] = () => ({ body: attempt({ channel: "alipay" }) });
    show();
    await until(() => expect(screen.getByRole("button", { name: "生成支付二维码" })).toBeEnabled());
    fireEvent.click(screen.getByRole("button", { name: "生成支付二维码" }));
    await until(() => expect(screen.getByText("正在核对刚才的付款请求，恢复连接后会自动显示结果，请勿重复付款。")).toBeInTheDocument());
    await act(() => vi.advanceTimersByTimeAsync(4_600));
    await until(() => expect(screen.getByText("支付宝扫码支付")).toBeInTheDocument());
    const [creation] = sent("POST /api/channels/payments");
    expect(sent("POST /api/channels/payments")).toHaveLength(1);
    const lookup = new URL(sent("GET /api/channels/pending?kind=order&requestId=")[1].url);
    expect(lookup.searchParams.get("requestId")).toBe(bodyOf(creation).requestId);
    expect(bodyOf(creation)).toMatchObject({ kind: "order", channel: "alipay", orderId: "OD1", expectedCents: 4500 });
  });

  it("shows a definite refusal at once and gives a new requestId when the channel changes", async () => {
    routes["POST /api/channels/payments"] = () => ({ status: 409, body: { detail: "订单金额已变化，请刷新后重新支付。" } });
    show();
    await until(() => expect(screen.getByRole("button", { name: "生成支付二维码" })).toBeEnabled());
    fireEvent.click(screen.getByRole("button", { name: "生成支付二维码" }));
    await until(() => expect(screen.getByText("订单金额已变化，请刷新后重新支付。")).toBeInTheDocument());
    expect(sent("GET /api/channels/pending?kind=order&requestId=")).toHaveLength(0);
    fireEvent.click(screen.getByRole("radio", { name: "微信支付" }));
    fireEvent.click(screen.getByRole("button", { name: "生成支付二维码" }));
    await until(() => expect(sent("POST /api/channels/payments")).toHaveLength(2));
    const [first, second] = sent("POST /api/channels/payments").map(bodyOf);
    expect(second.channel).toBe("wechat");
    expect(second.requestId).not.toBe(first.requestId);
  });

  it("pays from the balance only when it covers the amount", async () => {
    routes["GET /api/wallet/balance"] = () => ({ body: { balanceCents: 4499 } });
    show();
    await until(() => expect(screen.getByRole("radio", { name: "账户余额 ¥44.99（余额不足）" })).toBeDisabled());
  });

  it("pays from the balance, tells the wallet and reports success", async () => {
    routes["POST /api/orders/OD1/actions/payment"] = () => ({ body: { id: "OD1", status: "待接单", paymentReference: "PA9" } });
    const events = recordEvents("orvex:wallet-changed");
    const props = show();
    await until(() => expect(screen.getByRole("radio", { name: "账户余额 ¥100.00" })).toBeEnabled());
    fireEvent.click(screen.getByRole("radio", { name: "账户余额 ¥100.00" }));
    expect(screen.getByText("优先使用赠送余额，剩余金额使用充值本金。")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "确认余额支付" }));
    await until(() => expect(screen.getByText("余额支付成功")).toBeInTheDocument());
    expect(bodyOf(sent("POST /api/orders/OD1/actions/payment")[0])).toMatchObject({ channel: "wallet", expectedCents: 4500 });
    expect(events.counts["orvex:wallet-changed"]).toBe(1);
    expect(props.onDone).toHaveBeenCalledWith(expect.objectContaining({ id: "PA9", state: "paid", channel: "wallet" }));
    events.stop();
  });

  it("keeps polling after the countdown ran out and calls the final failure a timeout", async () => {
    let state = "pending";
    routes["GET /api/channels/pending?kind=order&target=OD1"] = () => ({ body: [attempt({ expiresAt: "2026-12-13T10:00:05Z" })] });
    routes["GET /api/channels/payments/PA1?refresh=true"] = () =>
      ({ body: attempt({ expiresAt: "2026-12-13T10:00:05Z", state, failure: state === "failed" ? { code: "expired" } : null }) });
    const props = show();
    await until(() => expect(screen.getByText("请在 00:05 内完成付款")).toBeInTheDocument());
    await act(() => vi.advanceTimersByTimeAsync(6_000));
    expect(screen.getByText("二维码已过期")).toBeInTheDocument();
    expect(screen.getByText("正在核对最终付款结果，请勿重复付款。")).toBeInTheDocument();
    const polls = sent("GET /api/channels/payments/PA1").length;
    state = "failed";
    await act(() => vi.advanceTimersByTimeAsync(3_100));
    expect(sent("GET /api/channels/payments/PA1").length).toBeGreaterThan(polls);
    await until(() => expect(screen.getByText("付款已超时")).toBeInTheDocument());
    expect(props.onFailed).toHaveBeenCalledTimes(1);
    // An order whose countdown ran out is not paid again from here.
    expect(screen.queryByRole("button", { name: "重新支付" })).toBeNull();
    expect(screen.getByRole("button", { name: "查看订单" })).toBeInTheDocument();
  });

  it("refuses a cashier address for another host before framing it", async () => {
    routes["GET /api/channels/pending?kind=order&target=OD1"] = () => ({ body: [attempt({ channel: "alipay", checkoutType: "alipay_page" })] });
    routes["GET /api/channels/payments/PA1?refresh=true"] = () => ({ body: attempt({ channel: "alipay", checkoutType: "alipay_page" }) });
    routes["GET /api/channels/payments/PA1/cashier"] = () => ({
      body: { url: "https://pay.example.com/gateway.do?method=alipay.trade.page.pay&sign=x&biz_content=" + encodeURIComponent(JSON.stringify({ product_code: "FAST_INSTANT_TRADE_PAY", qr_pay_mode: "4", qrcode_width: 240, out_trade_no: "PA1" })) },
    });
    show();
    await until(() => expect(screen.getByText("二维码地址校验失败，请重新加载。")).toBeInTheDocument());
    expect(screen.queryByTitle("支付宝官方支付二维码")).toBeNull();
  });
});
