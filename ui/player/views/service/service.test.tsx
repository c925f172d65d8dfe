import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

const catalog = [
  { id: "s1", name: "零号大坝护航", service: "战术护航", description: "", tags: [], price: 68, startingPrice: 19.9,
    terms: { standard: "全程语音", notice: "", refundPolicy: "" },
    packages: [
      { name: "标准单人", price: 68, hours: 2, billingUnit: "hour" },
      { name: "每日体验", price: 19.9, hours: 1, billingUnit: "hour", oncePerDay: true },
    ] },
];
let reviews: unknown;

function answer(request: SeenRequest) {
  const url = new URL(request.url);
  if (url.pathname === "/api/catalog") return { body: catalog };
  if (url.pathname === "/api/workspace") return { body: { records: {}, notices: [] } };
  if (url.pathname === "/api/public-reviews") return url.searchParams.get("service") === "s1" ? { body: reviews } : { status: 422, body: { detail: "服务编号无效" } };
  return { body: [] };
}

async function showService() {
  sessionStorage.setItem("orvex:booking:7", JSON.stringify({ service: { id: "s1" }, server: "PC端 · QQ区", packageName: "每日体验" }));
  window.history.replaceState(null, "", "/#/user/service");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => expect(screen.getByRole("complementary", { name: "选择你的套餐" })).toBeInTheDocument());
}

beforeAll(async () => {
  await import(".");
});
beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
  reviews = [];
  fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("service page", { timeout: 30_000 }, () => {
  it("shows the stored package as chosen, marks another and books it into the composer", async () => {
    await showService();
    expect(screen.getByText("SERVICE / 零号大坝护航")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "战术护航 · 和靠谱队友一起出发" })).toBeInTheDocument();
    expect(screen.getByText("运营暂未补充服务介绍。")).toBeInTheDocument();
    expect(screen.getByText("全程语音")).toBeInTheDocument();
    expect(screen.getByText("下单前核对资料")).toBeInTheDocument();
    const side = screen.getByRole("complementary", { name: "选择你的套餐" });
    const daily = within(side).getByRole("button", { name: /每日体验/ });
    expect(daily).toHaveAttribute("aria-pressed", "true");
    expect(daily).toHaveTextContent("1 小时 · 每人每天限购 1 单");
    const single = within(side).getByRole("button", { name: /标准单人/ });
    expect(single).toHaveTextContent("2 小时 ·");
    expect(single).not.toHaveTextContent("每人每天限购");
    expect(within(side).getByText("¥19.9", { selector: ".service-total strong" })).toBeInTheDocument();

    act(() => void fireEvent.click(single));
    expect(single).toHaveAttribute("aria-pressed", "true");
    expect(within(side).getByText("¥68", { selector: ".service-total strong" })).toBeInTheDocument();
    // Marking alone stores nothing.
    expect(JSON.parse(sessionStorage.getItem("orvex:booking:7")!).packageName).toBe("每日体验");
    act(() => void fireEvent.click(within(side).getByRole("button", { name: "立即下单" })));
    await until(() => expect(window.location.hash).toContain("/user/checkout"));
    expect(JSON.parse(sessionStorage.getItem("orvex:booking:7")!)).toMatchObject({ service: { id: "s1" }, packageName: "标准单人" });
  });

  it("lists the service's public reviews with their date", async () => {
    reviews = [{ author: "测试玩家", comment: "撤离很稳", time: "2026-12-11T10:00:00Z", score: 5 }];
    await showService();
    const block = () => screen.getByRole("region", { name: "最近评价" });
    await until(() => expect(within(block()).getByText("撤离很稳")).toBeInTheDocument());
    expect(within(block()).getByText(/2026-12-11/)).toBeInTheDocument();
  });

  it("says so when there is no review yet", async () => {
    await showService();
    await until(() => expect(screen.getByText("暂无服务评价")).toBeInTheDocument());
    expect(screen.getByText("已验收订单的客户评价会展示在这里。")).toBeInTheDocument();
  });
});
