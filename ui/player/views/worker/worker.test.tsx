import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

const catalog = [
  { id: "s1", name: "零号大坝护航", service: "战术护航", terms: { "tierS级": 30 }, packages: [{ name: "标准单人", price: 100 }, { name: "停售", price: 1, enabled: false }] },
];
const workers = [
  { id: "2001", name: "夜枭", level: "S级", status: "服务中", canAcceptOrders: true, certifiedServices: ["战术护航"], certifiedTags: ["撤离率高"], publicServers: ["PC端 · QQ区"], realnameVerified: true, count: 1286, rate: 99, reviewCount: 3 },
  { id: "2002", name: "北辰", level: "A级", status: "可接单", canAcceptOrders: false, certifiedServices: ["战术护航"], count: 3, rate: 0, reviewCount: 0 },
  { id: "2003", name: "灰狼", level: "S", status: "休息中", canAcceptOrders: false, certifiedServices: ["任务协助"], count: 0 },
];
let categories: unknown;

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/catalog") return { body: catalog };
  if (path === "/api/workers") return { body: workers };
  if (path === "/api/catalog/categories") return { body: categories };
  if (path === "/api/workspace") return { body: { records: { favorite: {} }, notices: [] } };
  return { body: [] };
}

async function show(route: string, ready: () => void) {
  window.history.replaceState(null, "", `/${route}`);
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(ready);
}
const cards = () => screen.queryAllByRole("article").map((a) => a.getAttribute("aria-label"));

beforeAll(async () => {
  await Promise.all([import("."), import("../workers")]);
});
beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
  categories = [{ name: "战术护航" }, { name: "多人组队" }];
  fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("worker list", { timeout: 30_000 }, () => {
  it("filters by level name and availability together", async () => {
    await show("#/user/workers", () => expect(cards()).toEqual(["夜枭", "北辰", "灰狼"]));
    const level = screen.getByRole("combobox", { name: "筛选等级" });
    act(() => void fireEvent.click(level));
    act(() => void fireEvent.click(screen.getByRole("option", { name: "不朽" })));
    // 灰狼 is stored with the bare letter: found by the level and shown as its tier.
    expect(cards()).toEqual(["夜枭", "灰狼"]);
    expect(screen.getByRole("article", { name: "灰狼" })).toHaveTextContent("不朽");
    expect(screen.getByRole("article", { name: "灰狼" })).toHaveTextContent("暂无开放服务");
    expect(screen.getByRole("article", { name: "夜枭" })).toHaveTextContent("¥130 / 套餐起");
    act(() => void fireEvent.click(screen.getByRole("checkbox", { name: "只看可接单" })));
    expect(screen.getByText("没有符合筛选条件的打手")).toBeInTheDocument();
    expect(screen.getByText("可以切换等级、服务类型，或清除搜索词。")).toBeInTheDocument();
  });

  it("narrows the service filter to the workers' own services when the category list is unreadable", async () => {
    categories = { broken: true };
    await show("#/user/workers", () => expect(screen.getByText("分类目录暂无法核验。")).toBeInTheDocument());
    act(() => void fireEvent.click(screen.getByRole("combobox", { name: "筛选服务" })));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["全部服务", "战术护航", "任务协助"]);
  });
});

describe("worker page", { timeout: 30_000 }, () => {
  it("offers the packages with the level surcharge and books one with the worker named", async () => {
    await show("#/user/worker?name=夜枭", () => expect(screen.getByRole("region", { name: "服务项目" })).toBeInTheDocument());
    const offers = screen.getByRole("region", { name: "服务项目" });
    expect(within(offers).getByText("零号大坝护航 · 标准单人")).toBeInTheDocument();
    expect(within(offers).getByText("¥130")).toBeInTheDocument();
    expect(within(offers).queryByText(/停售/)).toBeNull();
    expect(screen.getByText("1,286")).toBeInTheDocument();
    expect(screen.getByText("已实名认证")).toBeInTheDocument();
    act(() => void fireEvent.click(within(offers).getByRole("button", { name: "选择服务" })));
    await until(() => expect(window.location.hash).toContain("/user/checkout"));
    expect(JSON.parse(sessionStorage.getItem("orvex:booking:7")!)).toMatchObject({
      service: { id: "s1", workerId: "2001", workerName: "夜枭", desiredWorker: "指定夜枭 · 不朽" },
      packageName: "标准单人",
    });
  });

  it("does not book a worker who cannot take orders, even with open offers", async () => {
    await show("#/user/worker?name=北辰", () => expect(screen.getByRole("region", { name: "服务项目" })).toBeInTheDocument());
    expect(screen.getByRole("button", { name: "预约服务" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "选择服务" })).toBeDisabled();
    expect(screen.getByText("入驻打手 · 待实名认证")).toBeInTheDocument();
    expect(screen.getAllByText("暂无评价").length).toBeGreaterThan(0);
  });

  it("says so for an unknown worker", async () => {
    await show("#/user/worker?name=无名", () => expect(screen.getByText("未找到这位打手")).toBeInTheDocument());
    expect(screen.getByRole("button", { name: "查看实力打手" })).toBeInTheDocument();
  });
});
