import { describe, expect, it } from "vitest";
import { balanceLabel, cashierAddressOk, countdownText, endedTexts, gatewayHosts, mergeAttempt, pollDelay, secondsLeft } from "../rules";

const HOSTS = ["openapi.alipay.com", "openapi-sandbox.dl.alipaydev.com", "127.0.0.1:18811"];
const biz = (change: Record<string, unknown> = {}) =>
  encodeURIComponent(JSON.stringify({ out_trade_no: "PA1", product_code: "FAST_INSTANT_TRADE_PAY", qr_pay_mode: "4", qrcode_width: 240, ...change }));
const address = (host = "openapi.alipay.com", tail = `method=alipay.trade.page.pay&sign=abc&biz_content=${biz()}`) => `https://${host}/gateway.do?${tail}`;

describe("cashier address check", () => {
  it.each([
    ["the provider's live gateway", address(), true],
    ["the sandbox gateway", address("openapi-sandbox.dl.alipaydev.com"), true],
    ["a configured host with its port", address("127.0.0.1:18811"), true],
    ["another host", address("pay.example.com"), false],
    ["a port the configuration does not name", address("openapi.alipay.com:8443"), false],
    ["plain http", address().replace("https:", "http:"), false],
    ["user info", address("user:pw@openapi.alipay.com"), false],
    ["a fragment", `${address()}#x`, false],
    ["another path", address().replace("/gateway.do", "/other.do"), false],
    ["a repeated key", `${address()}&sign=def`, false],
    ["another method", address(undefined, `method=alipay.trade.pay&sign=abc&biz_content=${biz()}`), false],
    ["no signature", address(undefined, `method=alipay.trade.page.pay&biz_content=${biz()}`), false],
    ["qr mode 2", address(undefined, `method=alipay.trade.page.pay&sign=abc&biz_content=${biz({ qr_pay_mode: "2" })}`), false],
    ["qr mode as a number", address(undefined, `method=alipay.trade.page.pay&sign=abc&biz_content=${biz({ qr_pay_mode: 4 })}`), false],
    ["width as text", address(undefined, `method=alipay.trade.page.pay&sign=abc&biz_content=${biz({ qrcode_width: "240" })}`), false],
    ["another product", address(undefined, `method=alipay.trade.page.pay&sign=abc&biz_content=${biz({ product_code: "QUICK_WAP_WAY" })}`), false],
    ["a numeric trade number", address(undefined, `method=alipay.trade.page.pay&sign=abc&biz_content=${biz({ out_trade_no: 1 })}`), false],
    ["biz_content that is not JSON", address(undefined, "method=alipay.trade.page.pay&sign=abc&biz_content=%7B"), false],
    ["not a URL", "gateway.do", false],
  ])("%s", (_what, url, ok) => {
    expect(cashierAddressOk(url, HOSTS)).toBe(ok);
  });

  it("reads the configured hosts, with the provider's two hosts as the default", () => {
    expect(gatewayHosts(undefined)).toEqual(["openapi.alipay.com", "openapi-sandbox.dl.alipaydev.com"]);
    expect(gatewayHosts(" 127.0.0.1:18811, Pay.Test ")).toEqual(["127.0.0.1:18811", "pay.test"]);
  });
});

describe("countdown and polling", () => {
  it("counts whole seconds down to zero and writes mm:ss", () => {
    const now = Date.parse("2026-12-13T10:00:00Z");
    expect(secondsLeft("2026-12-13T10:15:00Z", now)).toBe(900);
    expect(secondsLeft("2026-12-13T10:00:00.400Z", now)).toBe(1);
    expect(secondsLeft("2026-12-13T09:59:00Z", now)).toBe(0);
    expect(secondsLeft("later", now)).toBeNull();
    expect(countdownText(900)).toBe("15:00");
    expect(countdownText(61)).toBe("01:01");
    expect(countdownText(0)).toBe("00:00");
  });

  it("waits 3 s, doubling per failure in a row up to 15 s", () => {
    expect([0, 1, 2, 3, 9].map(pollDelay)).toEqual([3000, 6000, 12000, 15000, 15000]);
  });

  it("never overwrites a final attempt and ignores answers about another one", () => {
    const pending = { id: "A", state: "pending" };
    const paid = { id: "A", state: "paid" };
    expect(mergeAttempt(null, pending)).toBe(pending);
    expect(mergeAttempt(pending, paid)).toBe(paid);
    expect(mergeAttempt(paid, pending)).toBe(paid);
    expect(mergeAttempt(pending, { id: "B", state: "paid" })).toBe(pending);
  });
});

describe("panel texts", () => {
  it("labels the balance, one cent short included", () => {
    expect(balanceLabel(null, 100, false)).toBe("账户余额（读取中…）");
    expect(balanceLabel(99, 100, false)).toBe("账户余额 ¥0.99（余额不足）");
    expect(balanceLabel(100, 100, false)).toBe("账户余额 ¥1.00");
    expect(balanceLabel(null, 100, true)).toBe("账户余额（暂未读取）");
  });

  it("names an ended attempt by the countdown and its action", () => {
    expect(endedTexts({ id: "A", state: "failed" }, true, true)).toEqual({ title: "付款已超时", text: "当前支付单已关闭，可重新发起付款。" });
    expect(endedTexts({ id: "A", state: "failed", failure: { action: "请重新下单" } }, false, true)).toEqual({ title: "本次支付已结束", text: "请重新下单" });
    expect(endedTexts({ id: "A", state: "failed" }, false, false).text).toBe("此订单已不能继续付款，请查看订单后重新下单。");
  });
});
