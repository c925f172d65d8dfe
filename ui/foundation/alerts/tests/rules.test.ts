import { afterEach, describe, expect, it, vi } from "vitest";
import { alertText, DispatchTracker, readAlertsAnswer, soundLabel } from "../rules";
import { GIFT_MEMORY_LIMIT, giftMemoryKey, newGifts } from "../giftMemory";

const answer = (items: Array<{ id: string; eventKey?: string }>, epoch = 1) => readAlertsAnswer({ items, workerIdentityEpoch: epoch });

describe("dispatch tracker", () => {
  it("primes on the first answer, then counts each new key once", () => {
    const tracker = new DispatchTracker();
    expect(tracker.observe(answer([{ id: "a" }, { id: "b" }, { id: "c" }]))).toBe(0);
    expect(tracker.observe(answer([{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }]))).toBe(1);
    expect(tracker.observe(answer([{ id: "a" }, { id: "d" }]))).toBe(0);
    expect(tracker.observe(answer([{ id: "e" }, { id: "f" }]))).toBe(2);
  });

  it("keys by eventKey: a new id under a known key is no news, a new key is", () => {
    const tracker = new DispatchTracker();
    tracker.observe(answer([{ id: "1", eventKey: "k1" }]));
    expect(tracker.observe(answer([{ id: "2", eventKey: "k1" }]))).toBe(0);
    expect(tracker.observe(answer([{ id: "2", eventKey: "k2" }]))).toBe(1);
    // An empty eventKey falls back to the id.
    expect(tracker.observe(answer([{ id: "k2", eventKey: "" }]))).toBe(0);
  });

  it("forgets everything on an epoch change and primes again", () => {
    const tracker = new DispatchTracker();
    tracker.observe(answer([{ id: "a" }], 1));
    expect(tracker.observe(answer([{ id: "a" }, { id: "b" }], 2))).toBe(0);
    expect(tracker.observe(answer([{ id: "a" }, { id: "b" }, { id: "c" }], 2))).toBe(1);
  });
});

describe("alerts answer", () => {
  it.each([
    ["no items", { workerIdentityEpoch: 1 }],
    ["items not a list", { items: {}, workerIdentityEpoch: 1 }],
    ["fractional epoch", { items: [], workerIdentityEpoch: 1.5 }],
    ["epoch as text", { items: [], workerIdentityEpoch: "1" }],
    ["item without id", { items: [{ eventKey: "x" }], workerIdentityEpoch: 1 }],
    ["item with empty id", { items: [{ id: "" }], workerIdentityEpoch: 1 }],
    ["item with numeric id", { items: [{ id: 7 }], workerIdentityEpoch: 1 }],
    ["item not an object", { items: ["a"], workerIdentityEpoch: 1 }],
  ])("refuses an answer with %s", (_, value) => {
    expect(() => readAlertsAnswer(value)).toThrow();
  });
});

describe("alert texts", () => {
  it.each([
    [1, [], "收到新派单，请到打手端接单大厅查看。"],
    [2, [], "收到2笔新派单，请到打手端接单大厅查看。"],
    [0, [{ id: "g", body: "小鱼 送出 玫瑰 ×3" }], "收到礼物：小鱼 送出 玫瑰 ×3"],
    [1, [{ id: "g", body: "A" }, { id: "h", body: "B" }], "收到新派单，请到打手端接单大厅查看。 收到 2 笔礼物，可在打手消息中心查看。"],
  ])("%i dispatches and gifts %j read %s", (count, gifts, text) => {
    expect(alertText(count, gifts)).toBe(text);
  });

  it("labels the sound control by connection, then sound state", () => {
    expect(soundLabel("当前打手身份已变更，派单提醒已暂停", "blocked", "gift")).toBe("当前打手身份已变更，派单提醒已暂停");
    expect(soundLabel("", "blocked", "gift")).toBe("点击开启收礼提示音");
    expect(soundLabel("", "blocked", "dispatch")).toBe("点击开启派单提示音");
    expect(soundLabel("", "error", "dispatch")).toBe("提示音加载失败，点击重试");
    expect(soundLabel("", "ready", "dispatch")).toBe("派单提示音 · 试听");
  });
});

describe("gift memory", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });
  const gifts = (from: number, to: number) => Array.from({ length: to - from }, (_, index) => ({ id: `g${from + index}`, body: "礼物" }));

  it("alerts a gift once, across pages, per account and epoch", async () => {
    expect(await newGifts("7", 1, gifts(0, 2), new Set())).toHaveLength(2);
    // Another page (a new in-memory set) reads the stored list.
    expect(await newGifts("7", 1, gifts(0, 3), new Set())).toEqual([{ id: "g2", body: "礼物" }]);
    expect(await newGifts("7", 2, gifts(0, 1), new Set())).toHaveLength(1);
    expect(await newGifts("8", 1, gifts(0, 1), new Set())).toHaveLength(1);
  });

  it("keeps the last 160 ids", async () => {
    await newGifts("7", 1, gifts(0, 170), new Set());
    const stored = JSON.parse(localStorage.getItem(giftMemoryKey("7", 1))!);
    expect(stored).toHaveLength(GIFT_MEMORY_LIMIT);
    expect(stored[0]).toBe("g10");
    expect(stored.at(-1)).toBe("g169");
  });

  it("still alerts once per page when the local store throws, and reads garbage as empty", async () => {
    localStorage.setItem(giftMemoryKey("7", 1), "{not json");
    expect(await newGifts("7", 1, gifts(0, 1), new Set())).toHaveLength(1);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => { throw new Error("denied"); });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => { throw new Error("full"); });
    const page = new Set<string>();
    expect(await newGifts("7", 1, gifts(0, 2), page)).toHaveLength(2);
    expect(await newGifts("7", 1, gifts(0, 2), page)).toHaveLength(0);
  });
});
