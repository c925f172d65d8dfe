import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { couponKey } from "../../frame/selection";

const PLANS = [1, 2, 3].map((level) => ({
  level, title: `${level}级`, plan: ["银翼会员", "金翼会员", "黑曜会员"][level - 1], description: "", numberDigits: 7 - level,
  discount_percent: level * 5, coupon_value_cents: 1000, coupon_threshold_cents: 5000, duration_days: 30, price_cents: 1900 * level, version: 1,
}));

let membership: unknown;
let claimed: boolean;
let claimStatus: number;

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/promotions")
    return {
      body: {
        plans: PLANS, membership, coupons: [
          { id: "trial", title: "陪练体验券", state: claimed ? "可使用" : "可领取", usable: true, claimed, discount_cents: 1000, threshold_cents: 4000, end_date: "2026-12-31", blockedReason: "" },
          { id: "old", title: "双十二", state: "已过期", usable: false, claimed: true, discount_cents: 3000, threshold_cents: 15000, end_date: "2026-12-12", blockedReason: "优惠券已过期" },
        ],
      },
    };
  if (path.endsWith("/claim")) {
    if (claimStatus === 200) claimed = true;
    return { status: claimStatus, body: claimStatus === 200 ? { claimed: true } : { detail: "优惠券已过期" } };
  }
  if (path === "/api/activity-cards") return { body: { banners: [], revision: 1 } };
  if (path === "/api/workspace") return { body: { records: {}, notices: [] } };
  return { body: [] };
}

async function show() {
  window.history.replaceState(null, "", "/#/user/benefits");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => {
    screen.getByRole("heading", { name: "优惠券活动" });
  });
}

beforeAll(async () => {
  await import(".");
});
beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-12-13T09:00:00Z") });
  membership = null;
  claimed = false;
  claimStatus = 200;
  fakeService(answer);
});
afterEach(() => {
  vi.useRealTimers();
  sessionStorage.clear();
  window.history.replaceState(null, "", "/");
});

describe("the activity centre", { timeout: 90_000 }, () => {
  it("claims a coupon, then chooses it for the next order", async () => {
    await show();
    expect(screen.getByText("满 ¥40.00 可用 · 至 2026-12-31 · 可领取")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "领取优惠券" }));
    await until(() => expect(screen.getByText("已领取，可在下单时选择使用")).toBeInTheDocument());
    await until(() => expect(screen.getByRole("button", { name: "去使用" })).toBeInTheDocument());
    fireEvent.click(screen.getByRole("button", { name: "去使用" }));
    expect(sessionStorage.getItem(couponKey("7"))).toBe("trial");
    await until(() => expect(window.location.hash).toContain("checkout"));
  });

  it("shows a failed claim as an error and the unavailable reason of an expired coupon", async () => {
    claimStatus = 409;
    await show();
    fireEvent.click(screen.getByRole("button", { name: "已过期" }));
    expect(screen.getByText("优惠券已过期")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "全部" }));
    fireEvent.click(screen.getByRole("button", { name: "领取优惠券" }));
    await until(() => expect(screen.getAllByText("优惠券已过期").length).toBeGreaterThan(1));
    fireEvent.click(screen.getByRole("button", { name: "已使用" }));
    expect(screen.getByText("暂时没有此类优惠券")).toBeInTheDocument();
  });

  it.each([
    [null, ["银翼会员", "金翼会员", "黑曜会员"], null],
    [{ ...PLANS[1], source: "spending", expires_at: null }, ["金翼会员", "银翼会员"], "消费达标"],
    [{ ...PLANS[2], source: "purchase", expires_at: "2027-01-12T16:00:00Z" }, ["黑曜会员"], "有效期至 2027-01-13"],
  ])("membership %j lists %j", async (current, names, mark) => {
    membership = current;
    await show();
    const plans = screen.getAllByRole("listitem").filter((li) => li.className.includes("activity-plan"));
    expect(plans.map((li) => within(li).getByRole("heading").textContent)).toEqual(names);
    if (mark) expect(within(plans[0]).getByText(mark)).toBeInTheDocument();
    if (current && (current as { source: string }).source === "spending") expect(within(plans[0]).getByText("累计消费达标，长期有效")).toBeInTheDocument();
    if (!current) expect(within(plans[0]).getByRole("button", { name: "开通会员" })).toBeInTheDocument();
  });
});
