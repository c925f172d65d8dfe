import { describe, expect, it } from "vitest";
import {
  beijingDay, carouselAdvances, categoryInfo, centsText, isBookable, levelMatches, lowestOfferPrice, nextMidnightDelay,
  serviceMatches, sortServices, swipeDirection, workerMatches, workerOffers, type SortId,
} from "./rules";

const catalog = [
  { id: "a", name: "零号大坝", service: "战术护航", description: "撤离", tags: ["语音指挥"], rating: 4.5, online: 2, price: 68, startingPrice: 50, orderCount: 10,
    terms: { "tierS级": 30, "tierA级": 15 }, packages: [{ name: "标准", price: 100 }, { name: "关闭", price: 10, enabled: false }] },
  { id: "b", name: "枪法特训", service: "组队陪练", description: "压枪", tags: ["复盘"], rating: null, online: 5, price: 45, startingPrice: null, orderCount: 30,
    terms: {}, packages: [{ name: "单人", price: 45 }] },
  { id: "c", name: "赛季任务", service: "任务协助", description: "成就", tags: [], rating: 4.9, online: 0, price: 30, startingPrice: 19.9, orderCount: 10,
    terms: { "tierS级": 5 }, packages: [{ name: "一份", price: 30 }] },
];

describe("sortServices", () => {
  it.each<[SortId, string[]]>([
    ["default", ["a", "b", "c"]],
    ["rating", ["c", "a", "b"]],      // no rating goes last
    ["online", ["b", "a", "c"]],
    ["newcomer", ["c", "b", "a"]],    // startingPrice, else price, low first
    ["popular", ["b", "a", "c"]],     // equal counts keep the catalog order
  ])("%s", (sort, ids) => {
    expect(sortServices(catalog, sort).map((s) => s.id)).toEqual(ids);
  });
});

describe("search matching", () => {
  it.each([
    ["零号", true], ["战术护航", true], ["撤离", true], ["语音指挥", true], ["大坝战术", true], ["复盘", false], ["", true],
  ])("service a with %s", (term, hit) => {
    expect(serviceMatches(catalog[0], term)).toBe(hit);
  });
  const worker = { name: "NightHawk", certifiedServices: ["战术护航"], certifiedTags: ["撤离率高"] };
  it.each([
    ["nighthawk", true], ["战术护航", true], ["撤离率高", true], ["hawk 战术", true], ["组队陪练", false], ["", false],
  ])("worker with %s", (term, hit) => {
    expect(workerMatches(worker, term)).toBe(hit);
  });
});

describe("worker offers and the lowest price", () => {
  it("adds the level surcharge to every enabled package", () => {
    const offers = workerOffers({ level: "S级", certifiedServices: ["战术护航", "任务协助"] }, catalog);
    expect(offers.map((o) => [o.serviceName, o.packageName, o.price])).toEqual([["零号大坝", "标准", 130], ["赛季任务", "一份", 35]]);
    expect(offers[0].id).toBe(JSON.stringify(["a", "标准"]));
  });
  it.each([
    [{ level: "S级", certifiedServices: ["战术护航"] }, 130],
    [{ level: "A级", certifiedServices: ["战术护航", "组队陪练"] }, 45],
    [{ level: "B级", certifiedServices: ["战术护航"] }, 100],      // no surcharge for the level
    [{ level: "S级", certifiedServices: ["多人组队"] }, null],     // nothing certified in the catalog
  ])("%j → %s", (worker, price) => {
    expect(lowestOfferPrice(worker, catalog)).toBe(price);
  });
  it("books only workers that can take orders now", () => {
    const offers = workerOffers({ level: "A级", certifiedServices: ["组队陪练"] }, catalog);
    expect(isBookable({ canAcceptOrders: true, status: "服务中" }, offers)).toBe(true);
    expect(isBookable({ canAcceptOrders: false, status: "可接单" }, offers)).toBe(false);
    expect(isBookable({ canAcceptOrders: true, status: "休息中" }, offers)).toBe(false);
    expect(isBookable({ canAcceptOrders: true, status: "可接单" }, [])).toBe(false);
  });
  it("matches a bare level letter with its tier", () => {
    expect(levelMatches({ level: "S" }, "S级")).toBe(true);
    expect(levelMatches({ level: "A级" }, "S级")).toBe(false);
    expect(levelMatches({ level: "娱乐" }, "娱乐")).toBe(true);
  });
});

describe("ranking clock", () => {
  const at = (iso: string) => Date.parse(iso);
  it.each([
    ["2026-12-13T15:59:59.990Z", 30],                 // 10 ms before Beijing midnight
    ["2026-12-13T16:00:00.000Z", 86_400_000 + 20],    // exactly at midnight: the next one
    ["2026-12-13T04:00:00.000Z", 12 * 3_600_000 + 20],
  ])("from %s", (iso, delay) => {
    expect(nextMidnightDelay(at(iso))).toBe(delay);
  });
  it("gives the Beijing date", () => {
    expect(beijingDay(at("2026-12-13T15:59:59Z"))).toBe("2026-12-13");
    expect(beijingDay(at("2026-12-13T16:00:00Z"))).toBe("2026-12-14");
  });
  it.each([[0, "0.00"], [5, "0.05"], [123456789, "1,234,567.89"], [100000, "1,000.00"]])("%i cents → %s", (cents, text) => {
    expect(centsText(cents)).toBe(text);
  });
});

describe("carousel", () => {
  const idle = { count: 3, reducedMotion: false, hovered: false, focused: false, overlayOpen: false };
  it.each([
    [idle, true],
    [{ ...idle, count: 1 }, false],
    [{ ...idle, reducedMotion: true }, false],
    [{ ...idle, hovered: true }, false],
    [{ ...idle, focused: true }, false],
    [{ ...idle, overlayOpen: true }, false],
  ])("%j advances: %s", (state, advances) => {
    expect(carouselAdvances(state)).toBe(advances);
  });
  it.each([[-60, 10, 1], [60, 10, -1], [50, 0, 0], [-70, 60, 0], [-80, 50, 1]])("swipe %i,%i → %i", (dx, dy, dir) => {
    expect(swipeDirection(dx, dy)).toBe(dir);
  });
});

describe("categoryInfo", () => {
  it("takes the site content over the built-in entry, and leaves other names alone", () => {
    const section = (name: string): Record<string, string> => (name === "category-escort" ? { name: "王牌护航", icon: "" } : {});
    expect(categoryInfo("战术护航", section)).toEqual({ id: "escort", name: "王牌护航", icon: "shield", intro: "了解搜索、行进与撤离中的战术协作方式。" });
    expect(categoryInfo("新手指南", section)).toEqual({ id: "新手指南", name: "新手指南", icon: "gamepad", intro: "" });
  });
});
