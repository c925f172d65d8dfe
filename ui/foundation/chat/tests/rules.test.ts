import { describe, expect, it } from "vitest";
import {
  afterRead, bellCount, canSend, candidateThread, dateBreaks, imageProblem, inboxTotal, mergeMessages, newestFromOthers, pendingToShow,
  popupShown, readDue, readMessages, readThreads, soundStep, type ChatMessage, type InboxThread,
} from "../rules";

const message = (id: number, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id, sender: "1", sender_role: "user", display_name: "小明", body: `第${id}条`, time: "2026-12-13T12:00:00Z", ...extra,
});
const thread = (name: string, count: number, latestId: number): InboxThread => ({ thread: name, count, latestId, senderName: "阿杰" });

describe("message order and merge", () => {
  it("reads the answer oldest first, one per id, skipping malformed rows", () => {
    const list = readMessages([message(3), { id: "x" }, null, message(1), { ...message(3), body: "改过" }, message(2)]);
    expect(list.map((m) => m.id)).toEqual([1, 2, 3]);
    expect(list[2].body).toBe("改过");
    expect(() => readMessages({ detail: "x" })).toThrow();
  });

  it("keeps the shown list and its objects when nothing changed, and only changed objects otherwise", () => {
    const shown = [message(1), message(2)];
    expect(mergeMessages(shown, [message(1), message(2)])).toBe(shown);
    const receipt = mergeMessages(shown, [message(1), message(2, { readReceipt: "已读" }), message(3)]);
    expect(receipt).not.toBe(shown);
    expect(receipt[0]).toBe(shown[0]);
    expect(receipt[1]).not.toBe(shown[1]);
    expect(receipt.map((m) => m.id)).toEqual([1, 2, 3]);
    // The answer is the truth: a message gone from it goes from the list.
    expect(mergeMessages(shown, [message(2)]).map((m) => m.id)).toEqual([2]);
  });

  it("shows a send until the list holds its id, only in its own conversation", () => {
    const pending = [
      { draftId: "a", conversation: "O1", text: "答复到了" , serverId: 2 },
      { draftId: "b", conversation: "O1", text: "还在路上" },
      { draftId: "c", conversation: "O2", text: "别的会话" },
    ];
    expect(pendingToShow([message(1)], pending, "O1").map((p) => p.draftId)).toEqual(["a", "b"]);
    expect(pendingToShow([message(1), message(2)], pending, "O1").map((p) => p.draftId)).toEqual(["b"]);
  });

  it("finds the newest message the worker did not write, by account only", () => {
    const list = [message(1, { sender: "9" }), message(2, { sender: "5", sender_role: "user" }), message(3, { sender: "5", sender_role: "worker" })];
    expect(newestFromOthers(list, "5")?.id).toBe(1);
    expect(newestFromOthers([message(1, { sender: "5" })], "5")).toBeNull();
  });

  it("puts a date line before the first message and at every change of day in Shanghai", () => {
    const list = [
      message(1, { time: "2026-12-13T10:00:00Z" }),
      message(2, { time: "2026-12-13T15:59:00Z" }),
      message(3, { time: "2026-12-13T16:01:00Z" }), // past midnight in Shanghai
    ];
    expect([...dateBreaks(list)]).toEqual([0, 2]);
  });

  it("sends text with content or an image, never blanks alone", () => {
    expect(canSend("   ", false)).toBe(false);
    expect(canSend("  ", true)).toBe(true);
    expect(canSend("好", false)).toBe(true);
  });

  it.each([
    [{ type: "image/png", size: 2_097_152 }, null],
    [{ type: "image/webp", size: 10 }, null],
    [{ type: "image/png", size: 2_097_153 }, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"],
    [{ type: "image/gif", size: 10 }, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"],
    [{ type: "text/plain", size: 10 }, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"],
  ])("checks an image %o", (file, expected) => {
    expect(imageProblem(file)).toBe(expected);
  });
});

describe("unread counts", () => {
  it("adds counts over threads, and the bell adds unseen notices", () => {
    const threads = readThreads({ threads: [thread("O1", 2, 5), thread("support:1", 1, 3), { thread: "", count: 4 }, { thread: "O9", count: 0 }] });
    expect(threads.map((t) => t.thread)).toEqual(["O1", "support:1"]);
    expect(inboxTotal(threads)).toBe(3);
    expect(bellCount(threads, [{ seen: true }, { seen: false }, {}])).toBe(5);
    expect(() => readThreads({})).toThrow();
  });

  it("drops a read thread unless a newer message came meanwhile", () => {
    const threads = [thread("O1", 2, 5), thread("O2", 1, 7)];
    expect(afterRead(threads, "O1", 5).map((t) => t.thread)).toEqual(["O2"]);
    expect(afterRead(threads, "O2", 6).map((t) => t.thread)).toEqual(["O1", "O2"]);
  });

  it("reads only what is looked at with attention, once per newer id", () => {
    const threads = [thread("O1", 2, 5)];
    const seen = { conversation: "O1", newestId: 5 };
    expect(readDue(seen, threads, new Map(), true)).toBe(true);
    expect(readDue(seen, threads, new Map(), false)).toBe(false);
    expect(readDue(seen, threads, new Map([["O1", 5]]), true)).toBe(false);
    expect(readDue({ conversation: "O2", newestId: 9 }, threads, new Map(), true)).toBe(false);
    expect(readDue(null, threads, new Map(), true)).toBe(false);
  });
});

describe("popup and sound", () => {
  const threads = [thread("O1", 1, 4), thread("O2", 2, 9)];

  it("speaks of the first thread not being looked at", () => {
    expect(candidateThread(threads, { conversation: "O1", newestId: 4 }, true)?.thread).toBe("O2");
    // Without attention the looked-at thread counts too.
    expect(candidateThread(threads, { conversation: "O1", newestId: 4 }, false)?.thread).toBe("O1");
    expect(candidateThread([thread("O1", 1, 4)], { conversation: "O1", newestId: 4 }, true)).toBeNull();
  });

  it("pops up for something newer than the dismissal, never on the message centre", () => {
    expect(popupShown(threads[0], 0, "chat")).toBe(true);
    expect(popupShown(threads[0], 0, "notifications")).toBe(false);
    expect(popupShown(threads[0], 4, "hall")).toBe(false);
    expect(popupShown(thread("O1", 2, 5), 4, "hall")).toBe(true);
    expect(popupShown(null, 0, "hall")).toBe(false);
  });

  it.each([
    ["new and audible", 10, 0, 0, false, "play"],
    ["new while muted: only remembered", 10, 0, 0, true, "store"],
    ["heard in another window", 10, 0, 10, false, "none"],
    ["already seen in this page", 10, 10, 0, false, "none"],
    ["older than the heard id", 8, 0, 9, false, "none"],
  ] as const)("sound: %s", (_what, latest, seenInPage, heard, muted, expected) => {
    expect(soundStep(latest, seenInPage, heard, muted)).toBe(expected);
  });
});
