import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

const workers = [{ id: "2001", name: "夜枭", level: "S级", status: "服务中", canAcceptOrders: true, count: 1, rate: 99, reviewCount: 0 }];
const RECORD = { id: "GR1", giftId: "gift-rose", giftName: "玫瑰", kind: "rose", quantity: 2, unitPrice: 5, total: 10, sender: "阿杰", recipient: "夜枭", time: "2026-12-13T09:00:00Z", status: "已送达", payment: "账户余额", sandbox: false, message: "" };

let price: number;
let balanceCents: number;
let giftAnswers: Array<() => { status?: number; body?: unknown } | Error>;
let service: ReturnType<typeof fakeService>;
const sends = () => service.seen.filter((r) => r.method === "POST" && r.url.endsWith("/api/gift-records")).map((r) => JSON.parse(r.body ?? "{}") as Record<string, unknown>);

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/workers") return { body: workers };
  if (path === "/api/catalog") return { body: [] };
  if (path === "/api/workspace") return { body: { records: {}, notices: [] } };
  if (path === "/api/gifts") return { body: { gifts: [{ id: "gift-rose", name: "玫瑰", kind: "rose", price, enabled: true, sort: 1 }], records: [], sandboxPayment: false } };
  if (path === "/api/wallet/balance") return { body: { balanceCents } };
  if (path === "/api/channels/status") return { body: { channels: ["alipay", "wechat"], mode: "live" } };
  if (path === "/api/gift-records") return (giftAnswers.shift() ?? (() => ({ body: RECORD })))();
  return { body: [] };
}

async function openDialog() {
  window.history.replaceState(null, "", "/#/user/worker?name=%E5%A4%9C%E6%9E%AD&overlay=gift-send");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => {
    within(screen.getByRole("dialog", { name: "送礼物" })).getByRole("button", { name: "玫瑰，5元" });
  });
  return screen.getByRole("dialog", { name: "送礼物" });
}

beforeAll(async () => {
  await Promise.all([import("../worker"), import("./GiftSend")]);
});
beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-12-13T09:00:00Z") });
  price = 5;
  balanceCents = 10_000;
  giftAnswers = [];
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  sessionStorage.clear();
  window.history.replaceState(null, "", "/");
});

describe("the gift dialog", { timeout: 90_000 }, () => {
  it.each(["0", "100", "1.5"])("refuses quantity %s", async (text) => {
    const dialog = await openDialog();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "数量" }), { target: { value: text } });
    expect(within(dialog).getByText("请输入 1～99 的整数")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "确认赠送" })).toBeDisabled();
  });

  it("stops on a price that moved, then sends once with the new price", async () => {
    const dialog = await openDialog();
    await until(() => expect(within(dialog).getByRole("radio", { name: /账户余额/ })).toBeChecked());
    price = 6;
    await until(() => {
      // The store's next poll carries the new price; the choice keeps the old one.
      vi.advanceTimersByTime(18_000);
      expect(within(dialog).getByRole("button", { name: "玫瑰，6元" })).toBeInTheDocument();
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "确认赠送" }));
    await until(() => expect(within(dialog).getByText("礼物单价已更新，请核对合计后再次确认。")).toBeInTheDocument());
    expect(sends()).toHaveLength(0);
    fireEvent.click(within(dialog).getByRole("button", { name: "确认赠送" }));
    await until(() => expect(within(dialog).getByText("心意已送达")).toBeInTheDocument());
    expect(sends()).toEqual([expect.objectContaining({ giftId: "gift-rose", recipient: "夜枭", quantity: 1, expectedPrice: 6, payment: "账户余额" })]);
    expect(Object.keys(sessionStorage).filter((k) => k.startsWith("orvex:gift:"))).toEqual([]);
  });

  it("retries a lost answer with the same requestId and forgets it after a refusal", async () => {
    giftAnswers = [() => lostConnection(), () => ({ status: 409, body: { detail: "礼物价格已变化，请刷新后重试。" } })];
    const dialog = await openDialog();
    await until(() => expect(within(dialog).getByRole("radio", { name: /账户余额/ })).toBeChecked());
    fireEvent.click(within(dialog).getByRole("button", { name: "确认赠送" }));
    await until(() => expect(within(dialog).getByText("无法连接服务，请检查网络后重新连接")).toBeInTheDocument());
    const stored = Object.keys(sessionStorage).filter((k) => k.startsWith("orvex:gift:7:"));
    expect(stored).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole("button", { name: "确认赠送" }));
    await until(() => expect(within(dialog).getByText("礼物价格已变化，请刷新后重试。")).toBeInTheDocument());
    const [first, second] = sends();
    expect(second.requestId).toBe(first.requestId);
    expect(Object.keys(sessionStorage).filter((k) => k.startsWith("orvex:gift:"))).toEqual([]);
    fireEvent.click(within(dialog).getByRole("button", { name: "确认赠送" }));
    await until(() => expect(within(dialog).getByText("心意已送达")).toBeInTheDocument());
    expect(sends()[2].requestId).not.toBe(first.requestId);
  });

  it("says the balance is short by one cent", async () => {
    balanceCents = 999;
    price = 10;
    window.history.replaceState(null, "", "/#/user/worker?name=%E5%A4%9C%E6%9E%AD&overlay=gift-send");
    render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
    await until(() => {
      within(screen.getByRole("dialog", { name: "送礼物" })).getByRole("button", { name: "玫瑰，10元" });
    });
    const dialog = screen.getByRole("dialog", { name: "送礼物" });
    await until(() => expect(within(dialog).getByRole("radio", { name: /账户余额（¥9\.99）/ })).toBeChecked());
    expect(within(dialog).getByText("余额不足，请充值或选择其他支付方式。")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "确认赠送" })).toBeDisabled();
  });
});
