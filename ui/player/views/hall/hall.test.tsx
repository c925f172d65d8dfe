import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MotionPreferenceProvider } from "../../../foundation/components";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

const catalog = [
  { id: "s1", name: "零号大坝护航", service: "战术护航", description: "撤离", tags: ["语音指挥"], rating: 4.6, online: 2, price: 68, startingPrice: 68, orderCount: 5, packages: [{ name: "标准", price: 68 }] },
  { id: "s2", name: "枪法特训", service: "组队陪练", description: "压枪", tags: ["复盘"], rating: 4.9, online: 0, price: 45, startingPrice: 19.9, orderCount: 50, packages: [{ name: "单人", price: 45 }] },
];
const workers = [{ id: "2001", name: "夜枭", level: "S级", status: "可接单", canAcceptOrders: true, certifiedServices: ["战术护航"], certifiedTags: ["撤离率高"], count: 3, rate: 99, reviewCount: 2 }];
let banners: unknown[];
let spendingNow: number;

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/catalog") return { body: catalog };
  if (path === "/api/workers") return { body: workers };
  if (path === "/api/workspace") return { body: { records: {}, notices: [{ id: "n1", kind: "content", position: "平台公告", title: "周末护航季", time: "2026-12-12T10:00:00Z" }] } };
  if (path === "/api/banners") return { body: { banners, revision: 1 } };
  if (path === "/api/rankings/popularity") return { body: [{ id: "2001", name: "夜枭", count: 4 }] };
  if (path === "/api/rankings/spending") {
    return { body: { day: "2026-12-13", now: spendingNow, rows: [{ id: "1", rank: 1, name: "老板甲", image: "", orderCents: 123456, giftCents: 100, totalCents: 123556 }] } };
  }
  return { body: [] };
}

let service: ReturnType<typeof fakeService>;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function showHall(route = "#/user/hall", loaded = () => expect(screen.getAllByRole("heading", { name: "零号大坝护航" }).length).toBeGreaterThan(0)) {
  window.history.replaceState(null, "", `/${route}`);
  render(
    <MotionPreferenceProvider>
      <PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />
    </MotionPreferenceProvider>,
  );
  await until(() => expect(screen.getByRole("region", { name: "服务目录" })).toBeInTheDocument());
  await until(loaded);
}
const serviceNames = () => within(screen.getByRole("region", { name: "服务目录" })).queryAllByRole("heading", { level: 3 }).map((h) => h.textContent);

beforeAll(async () => {
  await Promise.all([import("."), import("./SpendingRanking")]);
});
beforeEach(() => {
  vi.useFakeTimers();
  banners = [{ id: "b1", enabled: true, title: "王牌护航", image: "club-hero.webp", target: "user/benefits", label: "立即预约" }];
  spendingNow = Date.parse("2026-12-13T15:59:59.000Z");
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  sessionStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("hall", { timeout: 30_000 }, () => {
  it("sorts by rating and returns to the catalog order when the sort is pressed again", async () => {
    await showHall();
    expect(serviceNames()).toEqual(["零号大坝护航", "枪法特训"]);
    const sorts = screen.getByRole("group", { name: "排序" });
    act(() => void fireEvent.click(within(sorts).getByRole("button", { name: "高分好评" })));
    expect(serviceNames()).toEqual(["枪法特训", "零号大坝护航"]);
    act(() => void fireEvent.click(within(sorts).getByRole("button", { name: "高分好评" })));
    expect(serviceNames()).toEqual(["零号大坝护航", "枪法特训"]);
  });

  it("shows only the matching workers for a term no service has", async () => {
    await showHall("#/user/hall?q=撤离率高", () => expect(screen.getByRole("region", { name: "匹配的打手" })).toBeInTheDocument());
    const directory = screen.getByRole("region", { name: "服务目录" });
    expect(within(directory).getByText(/“撤离率高” 的搜索结果 · 0 项服务 · 1 位打手/)).toBeInTheDocument();
    expect(within(directory).queryByText("暂未找到匹配的服务")).toBeNull();
    const matching = within(directory).getByRole("region", { name: "匹配的打手" });
    const card = within(matching).getByRole("article", { name: "夜枭" });
    expect(card).toHaveTextContent("不朽");
    expect(card).toHaveTextContent("¥68 / 套餐起");
  });

  it("stores the chosen service as the booking selection and opens its page", async () => {
    await showHall();
    const card = screen.getByRole("article", { name: "枪法特训" });
    expect(card).toHaveTextContent("¥19.9 起");
    expect(card).toHaveTextContent("等待接单");
    act(() => void fireEvent.click(within(card).getByRole("button", { name: "立即下单" })));
    await until(() => expect(window.location.hash).toContain("/user/service"));
    expect(JSON.parse(sessionStorage.getItem("orvex:booking:7")!).service).toEqual({ id: "s2" });
  });

  it("never moves a single banner", async () => {
    await showHall();
    const carousel = screen.getByRole("region", { name: "轮播图" });
    await until(() => expect(within(carousel).getByRole("heading", { name: "王牌护航" })).toBeInTheDocument());
    expect(within(carousel).queryByRole("button", { name: "下一张轮播图" })).toBeNull();
    expect(within(carousel).queryByRole("button", { name: /切换到第/ })).toBeNull();
    await advance(11_000);
    expect(within(carousel).getByRole("heading", { name: "王牌护航" })).toBeInTheDocument();
  });

  it("moves two banners every 5 s, holds them under the pointer and restarts the time on a manual change", async () => {
    banners = [
      { id: "b1", enabled: true, title: "王牌护航", image: "club-hero.webp" },
      { id: "b2", enabled: true, title: "新人首单", image: "club-newcomer.webp" },
      { id: "b3", enabled: false, title: "冬季赛预告", image: "club-aurora.webp" },
    ];
    await showHall();
    const carousel = screen.getByRole("region", { name: "轮播图" });
    const title = () => within(carousel).getByRole("heading", { level: 2 }).textContent;
    await until(() => expect(title()).toBe("王牌护航"));
    expect(within(carousel).getAllByRole("button", { name: /切换到第/ })).toHaveLength(2);
    await advance(5_000);
    expect(title()).toBe("新人首单");
    act(() => void fireEvent.mouseEnter(carousel));
    await advance(12_000);
    expect(title()).toBe("新人首单");
    act(() => void fireEvent.mouseLeave(carousel));
    await advance(4_000);
    act(() => void fireEvent.click(within(carousel).getByRole("button", { name: "切换到第 1 张：王牌护航" })));
    expect(title()).toBe("王牌护航");
    // The manual change started a new 5 s; focus moved into the carousel though, so it holds.
    act(() => void (document.activeElement as HTMLElement).blur());
    await advance(4_000);
    expect(title()).toBe("王牌护航");
    await advance(1_100);
    expect(title()).toBe("新人首单");
  });

  it("reloads the spending list just after Beijing midnight and formats the totals", async () => {
    await showHall("#/user/hall?ranking=spending");
    const ranking = screen.getByRole("region", { name: "排行榜" });
    await until(() => expect(within(ranking).getByText("老板甲")).toBeInTheDocument());
    expect(within(ranking).getByText("¥1,235.56")).toBeInTheDocument();
    expect(within(ranking).getByText("今日榜首")).toBeInTheDocument();
    expect(within(ranking).getByText(/2026\.12\.13 · 老板日榜/)).toBeInTheDocument();
    const loads = () => service.seen.filter((r) => r.url.includes("/api/rankings/spending")).length;
    const before = loads();
    await advance(1_000);      // midnight itself: not yet
    expect(loads()).toBe(before);
    await advance(30);         // 20 ms past midnight
    expect(loads()).toBe(before + 1);
  });
});

