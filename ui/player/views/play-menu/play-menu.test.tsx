import { render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { currentGroup, groupPlaybook } from "./rules";

const entries = [
  { id: "e1", name: "大坝护航", service: "战术护航", image: "club-hawk.webp", description: "带队撤离",
    plays: [{ id: "p1", name: "撤离路线", images: ["club-hawk.webp", "club-hero.webp"] }, { id: "p2", name: "交火掩护", icon: "swords", description: "站位" }] },
  { id: "e2", name: "新手入门", service: "新手指南", image: "club-aurora.webp", description: "", plays: [] },
  { id: "e3", name: "夜间护航", service: "战术护航", image: "club-nightsail.webp", description: "夜战", plays: [] },
];

describe("groupPlaybook", () => {
  const groups = groupPlaybook(entries, (key): Record<string, string> => (key === "category-escort" ? { name: "王牌护航" } : {}));
  it("groups by category in first-appearance order with the built-in ids and site-content names", () => {
    expect(groups.map((g) => [g.id, g.name, g.icon, g.plays.length])).toEqual([["escort", "王牌护航", "shield", 3], ["新手指南", "新手指南", "gamepad", 1]]);
  });
  it("completes plays from their group and entry, and makes one play of an entry without plays", () => {
    const [route, cover, night] = groups[0].plays;
    expect(route).toMatchObject({ id: "p1", icon: "shield", image: "club-hawk.webp", description: "带队撤离", content: "带队撤离", images: ["club-hawk.webp", "club-hero.webp"] });
    expect(cover).toMatchObject({ icon: "swords", description: "站位", images: [] });
    expect(night).toMatchObject({ id: "e3", name: "夜间护航", image: "club-nightsail.webp", description: "夜战" });
  });
  it("picks the route's category, else the group of the route's play, else the first", () => {
    expect(currentGroup(groups, "新手指南", undefined)?.id).toBe("新手指南");
    expect(currentGroup(groups, undefined, "p2")?.id).toBe("escort");
    expect(currentGroup(groups, "nope", undefined)?.id).toBe("escort");
  });
});

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (path === "/api/playbook") return { body: entries };
  if (path === "/api/workspace") return { body: { records: {}, notices: [] } };
  return { body: [] };
}

async function show(route: string) {
  window.history.replaceState(null, "", `/${route}`);
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => expect(screen.getByRole("group", { name: "玩法分类" })).toBeInTheDocument());
}

beforeAll(async () => {
  await import(".");
});
beforeEach(() => {
  vi.useFakeTimers();
  fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("play menu", { timeout: 30_000 }, () => {
  it("opens the viewer of the route's play directly with its pictures", async () => {
    await show("#/user/play-menu?play=p1");
    const dialog = await until(() => expect(screen.getByRole("dialog", { name: "战术护航 · 撤离路线" })).toBeInTheDocument()).then(() => screen.getByRole("dialog"));
    expect(within(dialog).getByRole("region", { name: "玩法图片，可上下滚动" })).toBeInTheDocument();
    expect(within(dialog).getAllByText("图片加载中…")).toHaveLength(2);
    expect(within(dialog).getByRole("button", { name: "关闭玩法图片" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /战术护航 3篇介绍/ })).toHaveAttribute("aria-pressed", "true");
  });

  it("says a removed play is gone", async () => {
    await show("#/user/play-menu?play=removed");
    await until(() => expect(screen.getByText("这篇介绍已下架或不存在")).toBeInTheDocument());
    expect(screen.getByRole("button", { name: "返回菜单" })).toBeInTheDocument();
  });
});
