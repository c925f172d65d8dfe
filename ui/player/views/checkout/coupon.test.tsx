import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { bookingKey, couponKey } from "../../frame/selection";
import { discountRows } from "./quote";

const WEEKEND = { id: "weekend", title: "周末立减", state: "可使用", usable: true, claimed: true, discount_cents: 2000, threshold_cents: 4000, end_date: "2026-12-31" };
const TRIAL = { id: "trial", title: "陪练体验券", state: "可领取", usable: true, claimed: false, discount_cents: 1000, threshold_cents: 0, end_date: "2026-12-20" };
const USED = { ...WEEKEND, state: "已使用", usable: false, usedOrderId: "OD1", blockedReason: "已用于订单 OD1" };

let coupons: () => unknown[];
let service: ReturnType<typeof fakeService>;
const claims = () => service.seen.filter((r) => r.method === "PUT" && r.url.includes("/claim")).map((r) => new URL(r.url).pathname);

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/promotions") return { body: { plans: [], plan: null, membership: null, coupons: coupons() } };
  if (path.endsWith("/claim")) return { body: { claimed: true } };
  if (path === "/api/catalog") return { body: [{ id: "practice-aim", name: "枪法特训", service: "组队陪练", terms: {}, packages: [{ name: "单人陪练", price: 45, hours: 1, billingUnit: "hour" }] }] };
  if (path === "/api/catalog/quote") return { body: { amountCents: 4500, packageUnitCents: 4500, tierExtraCents: 0, urgentCents: 0, discountCents: 0, memberDiscountPercent: 0, memberDiscountCents: 0, priceRuleKey: "standard" } };
  if (path === "/api/workspace") return { body: { records: {}, notices: [], reviews: [] } };
  return { body: [] };
}

async function openChoice() {
  window.history.replaceState(null, "", "/#/user/checkout?overlay=coupon");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => {
    within(screen.getByRole("dialog", { name: "选择优惠券" })).getByRole("radio", { name: "本单不使用优惠券" });
  });
  return screen.getByRole("dialog", { name: "选择优惠券" });
}

beforeAll(async () => {
  await Promise.all([import("."), import("./CouponChoice")]);
});
beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-12-13T09:00:00Z") });
  sessionStorage.setItem(bookingKey("7"), JSON.stringify({ service: { id: "practice-aim" }, server: "PC端 · QQ区", packageName: "单人陪练" }));
  coupons = () => [WEEKEND, TRIAL, USED];
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  sessionStorage.clear();
  window.history.replaceState(null, "", "/");
});

describe("coupon choice at checkout", { timeout: 90_000 }, () => {
  it("offers only usable coupons, preselects the first, and claims an unclaimed one before keeping it", async () => {
    const dialog = await openChoice();
    const radios = within(dialog).getAllByRole("radio");
    expect(radios).toHaveLength(3);
    expect(within(dialog).getByRole("radio", { name: /周末立减/ })).toBeChecked();
    expect(within(dialog).getByText(/满 ¥40\.00 可用 · 至 2026-12-31 · 已领取/)).toBeInTheDocument();
    expect(within(dialog).getByText(/无门槛 · 至 2026-12-20 · 选择后领取/)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("radio", { name: /陪练体验券/ }));
    fireEvent.click(within(dialog).getByRole("button", { name: "使用优惠券" }));
    await until(() => expect(screen.queryByRole("dialog", { name: "选择优惠券" })).toBeNull());
    expect(claims()).toEqual(["/api/promotions/coupons/trial/claim"]);
    expect(sessionStorage.getItem(couponKey("7"))).toBe("trial");
  });

  it("refuses a coupon used meanwhile in another window and keeps the dialog open", async () => {
    const dialog = await openChoice();
    coupons = () => [USED, TRIAL];
    fireEvent.click(within(dialog).getByRole("button", { name: "使用优惠券" }));
    await until(() => expect(within(dialog).getByText("该券状态已更新，请重新选择")).toBeInTheDocument());
    expect(sessionStorage.getItem(couponKey("7"))).toBeNull();
    expect(claims()).toEqual([]);
  });

  it("stores no coupon for 本单不使用优惠券", async () => {
    sessionStorage.setItem(couponKey("7"), "weekend");
    const dialog = await openChoice();
    fireEvent.click(within(dialog).getByRole("radio", { name: "本单不使用优惠券" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "使用优惠券" }));
    await until(() => expect(screen.queryByRole("dialog", { name: "选择优惠券" })).toBeNull());
    expect(sessionStorage.getItem(couponKey("7"))).toBeNull();
  });
});

describe("membership discount in the quote", () => {
  it.each([
    [{ discountCents: 0, memberDiscountPercent: 0, memberDiscountCents: 0 }, [["优惠金额", "−¥0.00"]]],
    [{ discountCents: 1000, memberDiscountPercent: 5, memberDiscountCents: 175 }, [["优惠金额", "−¥10.00"], ["会员优惠（5%）", "−¥1.75"]]],
    [{ discountCents: 900, firstOrderDiscount: { payableBps: 8000 }, memberDiscountPercent: 15, memberDiscountCents: 540 }, [["首单折扣（8 折）", "−¥9.00"], ["会员优惠（15%）", "−¥5.40"]]],
  ])("%j shows %j", (quote, rows) => {
    expect(discountRows(quote as never)).toEqual(rows);
  });
});
