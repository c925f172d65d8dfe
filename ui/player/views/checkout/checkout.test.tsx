import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { bookingKey } from "../../frame/selection";
import { pickableWorkers } from "./WorkerPicker";
import { checkScreenshots, clampQuantity, quantityFieldLabel, quantityHelp, quoteBody, timeOptions, type ComposerValues } from "./quote";

const SERVICE = {
  id: "practice-aim", name: "枪法特训", service: "组队陪练", terms: { rush: 15 },
  packages: [
    { name: "单人陪练", price: 45, hours: 1, billingUnit: "hour", oncePerDay: false },
    { name: "每日体验", price: 19.9, hours: 1, billingUnit: "hour", oncePerDay: true },
  ],
};
const QUOTE = {
  amountCents: 9000, packageUnitCents: 4500, tierExtraCents: 0, urgentCents: 0, discountCents: 0, firstOrderDiscount: null,
  appliedPriceRule: null, memberDiscountPercent: 0, memberDiscountCents: 0, priceRuleKey: "standard",
};

let created: Record<string, unknown>[] = [];
let quoteAnswer: (body: Record<string, unknown>) => Answer;
let service: ReturnType<typeof fakeService>;
const bodies = (path: string) =>
  service.seen.filter((r) => r.method === "POST" && new URL(r.url).pathname === path).map((r) => JSON.parse(r.body ?? "{}") as Record<string, unknown>);

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url).pathname;
  if (path === "/api/catalog/quote") return quoteAnswer(JSON.parse(request.body ?? "{}"));
  if (path === "/api/orders" && request.method === "POST") {
    created = [{ id: "OD9", status: "待付款", amount: 45, requiredWorkers: 1, couponId: null }];
    return { status: 201, body: created[0] };
  }
  if (path === "/api/orders") return { body: created };
  if (path === "/api/catalog") return { body: [SERVICE] };
  if (path === "/api/workspace") return { body: { records: { "game-profiles": [] }, notices: [], reviews: [] } };
  if (path === "/api/promotions") return { body: { plans: [], plan: null, membership: null, coupons: [] } };
  if (path === "/api/channels/status") return { body: { channels: ["alipay", "wechat"], mode: "live" } };
  if (path === "/api/wallet/balance") return { body: { balanceCents: 0 } };
  return { body: [] };
}

async function showCheckout() {
  window.history.replaceState(null, "", "/#/user/checkout");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => expect(screen.getByRole("heading", { name: "确认订单" })).toBeInTheDocument());
  await until(() => expect(screen.getByText("实际应付").nextSibling).toHaveTextContent("¥45.00"));
}

beforeAll(async () => {
  await Promise.all([import("."), import("./OrderPayment")]);
});

beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-12-13T09:00:00Z") });  // 17:00 in Beijing
  sessionStorage.setItem(bookingKey("7"), JSON.stringify({ service: { id: "practice-aim" }, server: "PC端 · 微信区", packageName: "单人陪练" }));
  quoteAnswer = (body) => ({ body: { ...QUOTE, amountCents: 4500 * Number(body.quantity) + (body.urgent ? 1500 : 0) } });
  created = [];
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  sessionStorage.clear();
  window.history.replaceState(null, "", "/");
});

describe("composer rules", () => {
  const values: ComposerValues = {
    packageName: "单人陪练", profileMode: "manual", nick: "猫", uid: "", server: "PC端 · QQ区", when: "今晚 20:00",
    desired: "指定夜枭 · 不朽", workers: 2, quantity: 3, urgent: true, note: "", screenshots: [], agreed: false,
  };

  it("maps the inputs to the quote request", () => {
    expect(quoteBody("practice-aim", values, "cp-1")).toEqual({
      serviceId: "practice-aim", packageName: "单人陪练", playId: "", desired: "指定夜枭 · 不朽", urgent: true, when: "今晚 20:00",
      quantity: 3, requiredWorkers: 2, coupon: true, couponId: "cp-1",
    });
    expect(quoteBody("practice-aim", values, null)).toMatchObject({ coupon: false, couponId: "" });
  });

  it("offers the evening slots still ahead in Beijing and the saved schedule", () => {
    const at = (beijing: string) => Date.parse(`2026-12-13T${beijing}:00+08:00`);
    expect(timeOptions(at("18:59"), null)).toEqual(["立即开始 · 支付后匹配", "今晚 19:00", "今晚 20:00"]);
    expect(timeOptions(at("19:00"), null)).toEqual(["立即开始 · 支付后匹配", "今晚 20:00"]);
    expect(timeOptions(at("20:30"), { 服务日期: "2026-12-14", 开始时间: "21:00" })).toEqual(["立即开始 · 支付后匹配", "2026-12-14 21:00"]);
  });

  it("clamps the quantity and names it by the package", () => {
    expect(["3", "9", "0", "abc", ""].map(clampQuantity)).toEqual([3, 5, 1, 1, 1]);
    expect(quantityFieldLabel({ billingUnit: "item" })).toBe("购买份数");
    expect(quantityFieldLabel({ hours: 1 })).toBe("购买时长（小时）");
    expect(quantityFieldLabel({})).toBe("购买时长（小时）");
    expect(quantityFieldLabel({ hours: 2 })).toBe("购买套餐数量");
    expect(quantityHelp({ hours: 2 }, 3)).toBe("每个套餐包含 2 小时，合计 6 小时");
    expect(quantityHelp({ hours: 1, oncePerDay: true }, 1)).toBe("每单限购 1 个套餐，包含 1 小时");
  });

  it("accepts at most three images of the allowed types up to 2 MiB", () => {
    const png = (size: number) => ({ type: "image/png", size });
    expect(checkScreenshots(0, [png(2 * 1_048_576)])).toBe("");
    expect(checkScreenshots(0, [png(2 * 1_048_576 + 1)])).toBe("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片");
    expect(checkScreenshots(0, [png(0)])).toBe("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片");
    expect(checkScreenshots(0, [{ type: "image/gif", size: 10 }])).toBe("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片");
    expect(checkScreenshots(2, [png(1), png(1)])).toBe("最多选择三张截图");
  });
});

describe("worker picker", () => {
  const people = [
    { name: "夜枭", level: "S级", status: "可接单", canAcceptOrders: true, certifiedServices: ["组队陪练"] },
    { name: "北辰", level: "A级", status: "服务中", canAcceptOrders: true, certifiedServices: ["组队陪练", "战术护航"] },
    { name: "灰狼", level: "A级", status: "休息中", canAcceptOrders: true, certifiedServices: ["组队陪练"] },
    { name: "夜航", level: "B级", status: "可接单", canAcceptOrders: false, certifiedServices: ["组队陪练"] },
    { name: "极光", level: "娱乐", status: "可接单", canAcceptOrders: true, certifiedServices: ["战术护航"] },
  ];
  it("offers only workers who can take this category now, by level and name", () => {
    expect(pickableWorkers(people, "组队陪练", "全部等级", "")).toEqual(["指定夜枭 · 不朽", "指定北辰 · 界主"]);
    expect(pickableWorkers(people, "组队陪练", "界主", "")).toEqual(["指定北辰 · 界主"]);
    expect(pickableWorkers(people, "组队陪练", "全部等级", "枭")).toEqual(["指定夜枭 · 不朽"]);
    expect(pickableWorkers(people, "战术护航", "全部等级", "")).toEqual(["指定北辰 · 界主", "指定极光 · 娱乐"]);
  });
});

describe("checkout view", { timeout: 90_000 }, () => {
  it("quotes the selection, re-quotes on a change and every 15 s, and shows the breakdown", async () => {
    await showCheckout();
    // Two workers is the default only for "进阶双人"; this package gets one.
    expect(bodies("/api/catalog/quote")[0]).toMatchObject({ serviceId: "practice-aim", packageName: "单人陪练", quantity: 1, requiredWorkers: 1, urgent: false, when: "立即开始 · 支付后匹配" });
    const quantity = screen.getByRole("spinbutton", { name: "购买时长（小时）" });
    fireEvent.change(quantity, { target: { value: "2" } });
    await until(() => expect(screen.getByText("实际应付").nextSibling).toHaveTextContent("¥90.00"));
    expect(bodies("/api/catalog/quote").at(-1)).toMatchObject({ quantity: 2 });
    fireEvent.click(screen.getByRole("checkbox", { name: "加急服务（每单 ¥15）" }));
    await until(() => expect(bodies("/api/catalog/quote").at(-1)).toMatchObject({ urgent: true }));
    const breakdown = screen.getByRole("heading", { name: "费用明细" }).closest("section") as HTMLElement;
    await until(() => expect(within(breakdown).getByText("实际应付").nextSibling).toHaveTextContent("¥105.00"));
    expect(within(breakdown).getByText("套餐金额").nextSibling).toHaveTextContent("¥90.00");
    expect(within(breakdown).getByText("服务数量").nextSibling).toHaveTextContent("2 小时");
    const count = bodies("/api/catalog/quote").length;
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(bodies("/api/catalog/quote").length).toBe(count + 1);
  });

  it("submits once against the quoted price and opens the payment dialog", async () => {
    await showCheckout();
    fireEvent.click(screen.getByRole("button", { name: "提交订单并支付" }));
    await until(() => expect(screen.getByText("请填写昵称并勾选服务约定后提交。")).toBeInTheDocument());
    expect(bodies("/api/orders")).toHaveLength(0);
    fireEvent.click(screen.getByRole("checkbox", { name: "我已阅读并同意" }));
    fireEvent.click(screen.getByRole("button", { name: "提交订单并支付" }));
    fireEvent.click(screen.getByRole("button", { name: "提交订单并支付" }));
    await until(() => expect(screen.getByRole("dialog", { name: "订单支付" })).toBeInTheDocument());
    const [created, ...more] = bodies("/api/orders");
    expect(more).toHaveLength(0);
    expect(created).toMatchObject({
      serviceId: "practice-aim", packageName: "单人陪练", nick: "阿杰", server: "PC端 · 微信区", amount: 45, expectedAmount: 45,
      expectedPriceRule: "standard", profileSource: "manual", gameProfileId: "", coupon: false, service: "组队陪练 · 单人陪练",
    });
    expect(typeof created.requestId).toBe("string");
    await until(() => expect(screen.getByText("订单 OD9 · 1人接单")).toBeInTheDocument());
  });

  it("points at the unpaid order that blocks the quote", async () => {
    quoteAnswer = () => ({ status: 409, body: { detail: { message: "首单优惠已用于一笔待付款订单", code: "first_order_discount_pending", orderId: "OD7" } } });
    window.history.replaceState(null, "", "/#/user/checkout");
    render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
    await until(() => expect(screen.getByText("首单优惠已用于一笔待付款订单")).toBeInTheDocument());
    expect(screen.getByText("实际应付").nextSibling).toHaveTextContent("待核对");
    expect(screen.getByRole("button", { name: "提交订单并支付" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "重新核价" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "查看待付款订单" }));
    await until(() => expect(window.location.hash).toContain("user/order"));
    expect(window.location.hash).toContain("order=OD7");
  });

  it("refuses a screenshot that is not an image or too big and keeps the accepted ones", async () => {
    await showCheckout();
    const input = screen.getByLabelText("选择需求截图") as HTMLInputElement;
    const png = new File([new Uint8Array([137, 80, 78, 71])], "ok.png", { type: "image/png" });
    fireEvent.change(input, { target: { files: [png] } });
    await until(() => expect(screen.getByText("ok.png")).toBeInTheDocument());
    const big = new File([new Uint8Array(3 * 1024 * 1024)], "big.png", { type: "image/png" });
    fireEvent.change(input, { target: { files: [big] } });
    await until(() => expect(screen.getByText("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片")).toBeInTheDocument());
    expect(screen.getByText("ok.png")).toBeInTheDocument();
  });
});
