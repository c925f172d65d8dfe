import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { Platform } from "../../frame";

const NOW = Date.parse("2026-12-13T02:00:00Z");
const ACCOUNT = { channel: "支付宝", tail: "0001", hasDetails: true };
let finance: Row;
let route: (request: SeenRequest, path: string) => Answer | undefined;
type Row = Record<string, unknown>;

function baseState(extra: Row = {}): Row {
  return {
    orders: [], giftIncome: [], withdrawals: [], deposits: [], adjustments: [],
    balance: { available: 43_21, netAvailable: 43_21, maturing: 0, ready: 0, paid: 4321 },
    account: ACCOUNT, depositWithdrawalBlocked: false, depositCents: 20000, pendingDeposit: 0, depositRequiredCents: 20000,
    depositStandardCents: 20000, depositExempt: false, depositFromEarnings: false, sandbox: true, ...extra,
  };
}

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  const own = route(request, path);
  if (own) return own;
  if (path === "/api/finance") return { body: finance };
  if (path === "/api/worker/realname") return { body: { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true } };
  if (path === "/api/orders") return { body: [] };
  if (path === "/api/workspace") return { body: { records: {}, notices: [] } };
  if (path === "/api/workers") return { body: [] };
  return { status: 404, body: { detail: "未找到" } };
}

const show = (hash: string) => {
  window.history.replaceState(null, "", `/worker/#/${hash}`);
  return render(<Platform account={{ id: 1002, name: "阿杰" }} logout={async () => {}} />);
};

describe("finance views", { timeout: 60_000 }, () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    sessionStorage.clear();
    finance = baseState();
    route = () => undefined;
    fakeService(answer);
    vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    window.history.replaceState(null, "", "/");
  });

  it("recovers an exit settlement whose answer was lost by its stored request, never a second one", async () => {
    const posts: Row[] = [];
    let receipt: Answer = { body: { found: false } };
    let postAnswer: () => Answer = () => lostConnection();
    route = (request, path) => {
      if (path === "/api/finance/exit-settlement-precheck") return { body: { canSettle: true, amountCents: 4321, blockers: [], payee: ACCOUNT } };
      if (path === "/api/finance/actions/withdraw-exit-settlement") {
        posts.push(JSON.parse(request.body ?? "{}"));
        return postAnswer();
      }
      if (path === "/api/finance/exit-settlement-receipt") return receipt;
      return undefined;
    };
    const view = show("worker/withdrawals?finance=exit-settlement");
    const dialog = await until(() => screen.getByRole("dialog", { name: "注销结清收益" })).then(() => screen.getByRole("dialog", { name: "注销结清收益" }));
    await until(() => expect(within(dialog).getByText("¥ 43.21")).toBeInTheDocument());
    fireEvent.click(within(dialog).getByRole("button", { name: "提交整笔结清申请" }));
    await until(() => expect(within(dialog).getByText("请填写注销结清说明。")).toBeInTheDocument());
    expect(posts).toHaveLength(0);
    fireEvent.change(within(dialog).getByRole("textbox", { name: /注销结清说明/ }), { target: { value: " 计划注销 " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "提交整笔结清申请" }));
    await until(() => expect(within(dialog).getByText("结清申请结果待确认，请核对原请求。关闭弹窗不会撤销已提交的申请。")).toBeInTheDocument());
    const stored = JSON.parse(sessionStorage.getItem("orvex:exit-settlement:1002") ?? "null");
    expect(stored).toEqual({ requestId: posts[0].requestId, expectedAmountCents: 4321, note: "计划注销" });

    // Reopened: the receipt is asked at once; not found offers the same request again.
    view.unmount();
    show("worker/withdrawals?finance=exit-settlement");
    const again = await until(() => screen.getByRole("dialog", { name: "注销结清收益" })).then(() => screen.getByRole("dialog", { name: "注销结清收益" }));
    await until(() => expect(within(again).getByText(`请求编号：${String(stored.requestId)}`)).toBeInTheDocument());
    await until(() => expect(within(again).getByRole("button", { name: "按原请求继续" })).toBeInTheDocument());

    const withdrawal = { id: "WD1", workerId: "1002", cents: 4321, purpose: "exit_settlement", status: "待审核" };
    postAnswer = () => ({ body: { withdrawal } });
    receipt = { body: { found: true, withdrawal } };
    fireEvent.click(within(again).getByRole("button", { name: "按原请求继续" }));
    await until(() => expect(within(again).getByText("已核对本次结清申请")).toBeInTheDocument());
    expect(posts).toHaveLength(2);
    expect(posts[1]).toEqual(posts[0]);
    expect(sessionStorage.getItem("orvex:exit-settlement:1002")).toBeNull();
    expect(within(again).getByRole("button", { name: "完成" })).toBeInTheDocument();
  });

  it("drops the stored request on a refusal and keeps it on a receipt that does not match", async () => {
    route = (_request, path) => {
      if (path === "/api/finance/exit-settlement-precheck") return { body: { canSettle: true, amountCents: 500, blockers: [], payee: ACCOUNT } };
      if (path === "/api/finance/actions/withdraw-exit-settlement") return { status: 409, body: { detail: "可结清金额已变化，请重新核查后提交。" } };
      if (path === "/api/finance/exit-settlement-receipt") return { body: { found: true, withdrawal: { id: "WD9", workerId: "1002", cents: 499, purpose: "exit_settlement", status: "待审核" } } };
      return undefined;
    };
    const view = show("worker/withdrawals?finance=exit-settlement");
    await until(() => expect(screen.getByText("¥ 5.00")).toBeInTheDocument());
    fireEvent.change(screen.getByRole("textbox", { name: /注销结清说明/ }), { target: { value: "离开" } });
    fireEvent.click(screen.getByRole("button", { name: "提交整笔结清申请" }));
    await until(() => expect(screen.getByText("可结清金额已变化，请重新核查后提交。")).toBeInTheDocument());
    expect(sessionStorage.getItem("orvex:exit-settlement:1002")).toBeNull();
    view.unmount();

    sessionStorage.setItem("orvex:exit-settlement:1002", JSON.stringify({ requestId: "r-5", expectedAmountCents: 500, note: "离开" }));
    show("worker/withdrawals?finance=exit-settlement");
    await until(() => expect(screen.getByText("结清申请回执暂无法核验，原请求已保留，请继续核对。")).toBeInTheDocument());
    expect(sessionStorage.getItem("orvex:exit-settlement:1002")).not.toBeNull();
  });

  it("checks a withdrawal amount before sending and sends two decimals", async () => {
    const bodies: Row[] = [];
    finance = baseState({ balance: { available: 50_000, netAvailable: 50_000 } });
    route = (request, path) => {
      if (path === "/api/finance/actions/withdraw") {
        bodies.push(JSON.parse(request.body ?? "{}"));
        return { body: baseState({ withdrawals: [{ id: "WD2", cents: 10050, status: "待审核" }] }) };
      }
      return undefined;
    };
    show("worker/withdrawals?finance=withdraw");
    await until(() => expect(screen.getByRole("dialog", { name: "申请提现" })).toBeInTheDocument());
    const field = screen.getByRole("textbox", { name: "提现金额（元）" });
    fireEvent.change(field, { target: { value: "99.99" } });
    fireEvent.click(screen.getByRole("button", { name: "提交提现申请" }));
    await until(() => expect(screen.getByText("普通提现最低 100 元。")).toBeInTheDocument());
    expect(document.activeElement).toBe(field);
    expect(bodies).toHaveLength(0);
    fireEvent.change(field, { target: { value: "１００，５" } });
    fireEvent.click(screen.getByRole("button", { name: "提交提现申请" }));
    await until(() => expect(screen.queryByRole("dialog", { name: "申请提现" })).toBeNull());
    expect(bodies).toEqual([{ amount: "100.50", requestId: expect.any(String) }]);
    await until(() => expect(screen.getByText("提现申请已提交，等待管理员审核")).toBeInTheDocument());
  });

  it("guards the deposit dialogs: exempt, an open return, nothing to return", async () => {
    finance = baseState({ depositExempt: true, depositRequiredCents: 0, depositCents: 0 });
    const first = show("worker/deposit?finance=deposit-pay");
    await until(() => expect(screen.getByRole("heading", { name: "打手押金管理" })).toBeInTheDocument());
    expect(screen.queryByRole("button", { name: "补缴保证金" })).toBeNull();
    expect(screen.getByRole("button", { name: "申请退还" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "申请退还" })).toHaveAttribute("title", "当前没有可退还的保证金。");
    const dialog = screen.getByRole("dialog", { name: "缴纳保证金" });
    expect(within(dialog).getByText("后台已设免押金，无需缴纳新的保证金。")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "返回" })).toBeInTheDocument();
    first.unmount();

    finance = baseState({ depositCents: 5000, deposits: [{ id: "DR1", kind: "退还", cents: 5000, status: "退款失败" }] });
    show("worker/deposit");
    await until(() => expect(screen.getByRole("button", { name: "补缴保证金" })).toBeInTheDocument());
    for (const name of ["补缴保证金", "申请退还"]) {
      expect(screen.getByRole("button", { name })).toBeDisabled();
      expect(screen.getByRole("button", { name })).toHaveAttribute("title", "已有退还申请，请先在保证金记录中查看进度。");
    }
    expect(screen.getByText("需后台核对原退款单")).toBeInTheDocument();
  });

  it("shows the finance panel with the load error and a retry until the state arrives", async () => {
    let fail = true;
    route = (_request, path) => (path === "/api/finance" && fail ? { status: 503, body: { detail: "资金服务维护中" } } : undefined);
    show("worker/income");
    await until(() => expect(screen.getByText("资金服务维护中")).toBeInTheDocument());
    fail = false;
    finance = baseState({ depositWithdrawalBlocked: true, balance: { depositHeldAvailable: 5000 }, depositCents: 5000 });
    await act(async () => { fireEvent.click(screen.getByRole("button", { name: "重试" })); });
    await until(() => expect(screen.getByRole("heading", { name: "收入明细" })).toBeInTheDocument());
    expect(screen.getByText("已结算余额")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "申请提现" })).toBeNull();
    expect(screen.getByText("当前押金 ¥ 50.00。还需补缴 ¥ 150.00。")).toBeInTheDocument();
  });
});
