import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, recordEvents, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

const TIERS = [{ id: "t600", amountCents: 60000, bonusCents: 8000, giftMembership: { level: 1, duration_days: 7 } }];
const entry = (id: number, kind = "recharge") => ({ id: String(id), kind, principalCents: kind === "order" ? -3500 : 10000, bonusCents: kind === "order" ? -1000 : 0, createdAt: "2026-12-13T09:00:00Z", reference: `REF${id}`, giftMembership: null });

let pending: unknown[];
let service: ReturnType<typeof fakeService>;

function answer(request: SeenRequest) {
  const url = new URL(request.url);
  if (url.pathname === "/api/wallet" && url.searchParams.get("before") === "20")
    return { body: { entries: [entry(19)], nextCursor: null } };
  if (url.pathname === "/api/wallet")
    return { body: { balanceCents: 23000, principalCents: 20000, bonusCents: 3000, tiers: TIERS, entries: [entry(21, "order"), entry(20)], nextCursor: "20" } };
  if (url.pathname === "/api/channels/pending") return { body: pending };
  if (url.pathname === "/api/workspace") return { body: { records: {}, notices: [] } };
  return { body: [] };
}

async function openWallet() {
  window.history.replaceState(null, "", "/#/user/profile?overlay=buyer-wallet");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => {
    within(screen.getByRole("dialog", { name: "账户余额" })).getByText("可用余额");
  });
  return screen.getByRole("dialog", { name: "账户余额" });
}

beforeAll(async () => {
  await import("./WalletDialog");
});
beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-12-13T09:00:00Z") });
  pending = [];
  service = fakeService(answer);
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("the wallet dialog", { timeout: 90_000 }, () => {
  it("shows both parts, the tier's bonus for its exact amount only, and appends the next page", async () => {
    const events = recordEvents("orvex:wallet-changed");
    const dialog = await openWallet();
    expect(within(dialog).getByText("¥230.00")).toBeInTheDocument();
    expect(within(dialog).getByText("充值本金 ¥200.00")).toBeInTheDocument();
    expect(within(dialog).getByText("赠送余额 ¥30.00")).toBeInTheDocument();
    expect(events.counts["orvex:wallet-changed"]).toBeGreaterThan(0);
    events.stop();
    expect(service.seen.some((r) => r.url.includes("/api/channels/pending?kind=recharge&target=7"))).toBe(true);

    const field = within(dialog).getByRole("textbox", { name: "充值金额（元）" });
    fireEvent.change(field, { target: { value: "600" } });
    expect(within(dialog).getByText("实付 ¥600.00，赠送 ¥80.00，合计到账 ¥680.00，赠送一级会员 7 天")).toBeInTheDocument();
    fireEvent.change(field, { target: { value: "600.01" } });
    expect(within(dialog).getByText("实付 ¥600.01，赠送 ¥0.00，合计到账 ¥600.01")).toBeInTheDocument();
    fireEvent.change(field, { target: { value: "0" } });
    expect(within(dialog).getByText("请输入有效金额，最多两位小数。")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "去充值" })).toBeDisabled();

    const rows = () => within(dialog).getAllByRole("listitem").filter((li) => li.className.includes("wallet__entry"));
    expect(rows()).toHaveLength(2);
    expect(rows()[0]).toHaveTextContent("订单支付");
    expect(rows()[0]).toHaveTextContent("−¥45.00");
    expect(rows()[0]).toHaveTextContent("本金 ¥35.00 · 赠送 ¥10.00");
    fireEvent.click(within(dialog).getByRole("button", { name: "查看更多明细" }));
    await until(() => expect(rows()).toHaveLength(3));
    expect(within(dialog).queryByRole("button", { name: "查看更多明细" })).toBeNull();
  });

  it("holds new recharges while one is waiting for confirmation", async () => {
    pending = [{ id: "PA1", state: "pending", kind: "recharge", channel: "wechat", amountCents: 60000, bonusCents: 8000, giftMembership: { level: 1, duration_days: 7 } }];
    const dialog = await openWallet();
    expect(within(dialog).getByText(/有一笔待确认的充值，实付 ¥600\.00，赠送 ¥80\.00。赠送一级会员 7 天/)).toBeInTheDocument();
    expect(within(dialog).queryByRole("textbox", { name: "充值金额（元）" })).toBeNull();
    expect(within(dialog).getByRole("button", { name: "查看待确认充值" })).toBeInTheDocument();
  });
});
