import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection } from "../../test/fakeService";
import { CONNECTION_LOST_MESSAGE, DATA_UNREADABLE_MESSAGE, raiseFeatureChange, useFeatureData, type FeatureDataOptions } from ".";

let visibility: DocumentVisibilityState = "visible";

function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function mount(options: Partial<FeatureDataOptions<unknown>> = {}) {
  return renderHook((props: Partial<FeatureDataOptions<unknown>>) =>
    useFeatureData({ role: "user", accountId: "7", path: "/api/gifts", initial: "none", feature: "gifts", ...options, ...props }),
  );
}

describe("feature data", () => {
  it("loads at once and then once per interval (18 s by default, or its own)", async () => {
    let count = 0;
    const { seen } = fakeService(() => ({ body: { n: ++count } }));
    const { result } = mount();
    await advance(0);
    expect(result.current).toMatchObject({ data: { n: 1 }, ready: true });
    await advance(17_999);
    expect(seen).toHaveLength(1);
    await advance(1);
    expect(seen).toHaveLength(2);
    await advance(18_000 * 3);
    expect(seen).toHaveLength(5);

    const banners = fakeService(() => ({ body: {} }));
    mount({ path: "/api/banners", feature: "banners", intervalMs: 30_000 });
    await advance(60_000);
    expect(banners.seen.filter((request) => request.url.endsWith("/api/banners"))).toHaveLength(3);
  });

  it("does not poll while the document is hidden and loads once it is visible again", async () => {
    const { seen } = fakeService(() => ({ body: {} }));
    mount();
    await advance(0);
    setVisibility("hidden");
    await advance(120_000);
    expect(seen).toHaveLength(1);
    act(() => setVisibility("visible"));
    await advance(0);
    expect(seen).toHaveLength(2);
    // The cadence restarts from that load: no extra request shortly after.
    await advance(17_000);
    expect(seen).toHaveLength(2);
  });

  it("reloads on a change of its own feature only", async () => {
    const { seen } = fakeService(() => ({ body: {} }));
    mount();
    await advance(0);
    act(() => raiseFeatureChange("banners"));
    await advance(0);
    expect(seen).toHaveLength(1);
    act(() => raiseFeatureChange("gifts"));
    await advance(0);
    expect(seen).toHaveLength(2);
  });

  it("drops an answer overtaken by a newer load or by install, and keeps data on errors", async () => {
    const answers: Array<(value: { status?: number; body: unknown }) => void> = [];
    fakeService(() => new Promise((resolve) => answers.push(resolve)));
    const { result } = mount();
    await advance(0);
    act(() => raiseFeatureChange("gifts"));
    await advance(0);
    expect(answers).toHaveLength(2);
    answers[1]({ body: "new" });
    answers[0]({ body: "old" });
    await advance(0);
    expect(result.current.data).toBe("new");

    act(() => result.current.refresh());
    await advance(0);
    act(() => result.current.install("installed"));
    answers[2]({ body: "late" });
    await advance(0);
    expect(result.current.data).toBe("installed");

    act(() => result.current.refresh());
    await advance(0);
    answers[3]({ status: 500, body: { detail: "礼物服务暂不可用" } });
    await advance(0);
    expect(result.current).toMatchObject({ data: "installed", error: "礼物服务暂不可用", ready: true });
  });

  it("never shows data of another account and loads nothing without account or path", async () => {
    const { seen } = fakeService((request) => ({ body: request.headers.get("Authorization") ?? "x" }));
    const { result, rerender } = mount();
    await advance(0);
    expect(result.current.ready).toBe(true);
    const gate: Array<() => void> = [];
    fakeService(() => new Promise((resolve) => gate.push(() => resolve({ body: "other" }))));
    rerender({ accountId: "8" });
    expect(result.current).toMatchObject({ data: "none", ready: false });
    rerender({ accountId: null });
    await advance(60_000);
    expect(result.current).toMatchObject({ data: "none", ready: false });
    expect(seen).toHaveLength(1);
  });

  it("shows an error when its shaping fails, and the connection text only for a lost connection", async () => {
    let lost = false;
    fakeService(() => (lost ? lostConnection() : { body: { gifts: null } }));
    const { result } = mount({
      read: (answer) => (answer as { gifts: unknown[] }).gifts.map((gift) => gift),
    });
    await advance(0);
    expect(result.current).toMatchObject({ ready: false, error: DATA_UNREADABLE_MESSAGE });
    lost = true;
    act(() => result.current.refresh());
    await advance(0);
    expect(result.current.error).toBe(CONNECTION_LOST_MESSAGE);
  });

  it("an unchanged answer keeps the shown data and draws nothing", async () => {
    fakeService(() => ({ body: { gifts: [{ id: 1, name: "玫瑰" }] } }));
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useFeatureData({ role: "user", accountId: "7", path: "/api/gifts", initial: null, feature: "gifts" });
    });
    await advance(0);
    const shown = result.current.data;
    const drawn = renders;
    await advance(18_000 * 3);
    expect(result.current.data).toBe(shown);
    expect(renders).toBe(drawn);
  });
});
