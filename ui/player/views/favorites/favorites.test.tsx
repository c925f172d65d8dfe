import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

let favorites: Record<string, boolean>;
let refuse = false;

function answer(request: SeenRequest) {
  const path = new URL(request.url).pathname;
  if (request.method === "PUT" && path === "/api/preferences/favorite") {
    if (refuse) return { status: 500, body: { detail: "收藏服务暂不可用" } };
    const { name } = JSON.parse(request.body ?? "{}") as { name: string };
    favorites = Object.fromEntries(Object.entries(favorites).filter(([key]) => key !== name));
    return { body: favorites };
  }
  if (path === "/api/workspace") {
    return {
      body: {
        records: { favorite: favorites },
        notices: [],
        reviews: [{ order_id: "A1", score: 5, workerScores: { 夜航: 4 }, comment: "配合默契", time: "2026-12-01T12:05:00Z" }],
      },
    };
  }
  if (path === "/api/workers") return { body: [{ id: "w1", name: "夜航", tag: "战术护航" }, { id: "w2", name: "北辰" }] };
  return { body: [] };
}

let service: ReturnType<typeof fakeService>;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const panel = (title: string) => screen.getByRole("heading", { name: title }).closest("section") as HTMLElement;

async function showFavorites(route = "#/user/favorites") {
  window.history.replaceState(null, "", `/${route}`);
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  // The view's own chunk loads lazily.
  await until(() => expect(screen.getByRole("heading", { name: "收藏与评价" })).toBeInTheDocument());
}

// The view and its dialog body are lazy chunks; load them once so only React's own work remains.
beforeAll(async () => {
  await Promise.all([import("."), import("./RemoveFavorite")]);
});

beforeEach(() => {
  vi.useFakeTimers();
  favorites = { 夜航: true, 离队打手: true };
  refuse = false;
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("favourites view", { timeout: 30_000 }, () => {
  it("lists the favourite workers, also one who left, and the reviews with their scores and Beijing time", async () => {
    await showFavorites();
    const saved = panel("我的收藏");
    expect(within(saved).getByText("夜航")).toBeInTheDocument();
    expect(within(saved).getByText("战术护航")).toBeInTheDocument();
    expect(within(saved).getByText("离队打手")).toBeInTheDocument();
    expect(within(saved).queryByText("北辰")).toBeNull();
    const reviews = panel("我的评价");
    const row = within(reviews).getByRole("row", { name: /A1/ });
    expect(row).toHaveTextContent("服务 5星");
    expect(row).toHaveTextContent("夜航 4星");
    expect(row).toHaveTextContent("配合默契");
    expect(row).toHaveTextContent("2026-12-01 20:05");
  });

  it("removes a favourite through its dialog, reloads and tells so", async () => {
    await showFavorites();
    const card = within(panel("我的收藏")).getByText("夜航").closest("li")!;
    act(() => void fireEvent.click(within(card).getByRole("button", { name: "取消收藏" })));
    await until(() => expect(screen.getByText("确定从我的收藏移除「夜航」？")).toBeInTheDocument());
    const loadsBefore = service.seen.filter((request) => request.url.endsWith("/api/workspace")).length;
    const dialog = screen.getByRole("alertdialog", { name: "取消收藏" });
    act(() => void fireEvent.click(within(dialog).getByRole("button", { name: "取消收藏" })));
    await until(() => expect(screen.getByText("已取消收藏")).toBeInTheDocument());
    const [put] = service.seen.filter((request) => request.method === "PUT");
    expect(JSON.parse(put.body!)).toMatchObject({ name: "夜航", enabled: false });
    expect(window.location.hash).not.toContain("overlay=");
    await advance(0);
    expect(service.seen.filter((request) => request.url.endsWith("/api/workspace")).length).toBeGreaterThan(loadsBefore);
    expect(within(panel("我的收藏")).queryByText("夜航")).toBeNull();
  });

  it("keeps the dialog open with the service's message when the removal fails", async () => {
    refuse = true;
    await showFavorites("#/user/favorites?overlay=remove-favorite&favorite=夜航");
    await until(() => expect(screen.getByText("确定从我的收藏移除「夜航」？")).toBeInTheDocument());
    const dialog = screen.getByRole("alertdialog", { name: "取消收藏" });
    act(() => void fireEvent.click(within(dialog).getByRole("button", { name: "取消收藏" })));
    await until(() => expect(within(dialog).getByText("收藏服务暂不可用")).toBeInTheDocument());
    expect(screen.getByRole("alertdialog", { name: "取消收藏" })).toBeInTheDocument();
    expect(within(panel("我的收藏")).getByText("夜航")).toBeInTheDocument();
  });

  it("offers no removal for a name that is not a favourite", async () => {
    await showFavorites("#/user/favorites?overlay=remove-favorite&favorite=北辰");
    await until(() => expect(screen.getByText("确定从我的收藏移除「北辰」？")).toBeInTheDocument());
    expect(within(screen.getByRole("alertdialog", { name: "取消收藏" })).getByRole("button", { name: "取消收藏" })).toBeDisabled();
  });
});
