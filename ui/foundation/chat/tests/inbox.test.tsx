import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { ChatInboxProvider, heardKey, InboxPopup, mutedKey, useChatThreads } from "..";
import { defaultThreadTitle } from "../inbox";

let next: () => Answer;
let service: ReturnType<typeof fakeService>;
let play: ReturnType<typeof vi.fn>;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const polls = () => service.seen.filter((request) => new URL(request.url, "http://localhost").pathname === "/api/customer-chat-inbox");

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  if (path.startsWith("/audio/")) return { text: "RIFF....WAVE" };
  return next();
}

const threads = (...rows: Array<[string, number, number]>) => ({
  body: { threads: rows.map(([thread, count, latestId]) => ({ thread, count, latestId, senderName: "阿杰" })) },
});

function Total() {
  const { total, error } = useChatThreads();
  return <p>{`未读 ${total}${error ? ` ${error}` : ""}`}</p>;
}

function show(view = "hall", opened: string[] = []) {
  return render(
    <ChatInboxProvider accountId="7" openConversation={(conversation) => opened.push(conversation)}>
      <Total />
      <InboxPopup view={view} threadTitle={defaultThreadTitle} />
    </ChatInboxProvider>,
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  next = () => threads();
  service = fakeService(answer);
  play = vi.fn(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(play as () => Promise<void>);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:sound", revokeObjectURL: () => {} }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("customer chat inbox", { timeout: 30_000 }, () => {
  it("counts, sounds once per new message, pops up, and opens the thread", async () => {
    const opened: string[] = [];
    next = () => threads(["O1", 2, 5]);
    show("hall", opened);
    await until(() => expect(screen.getByText("未读 2")).toBeInTheDocument());
    await until(() => expect(play).toHaveBeenCalledTimes(1));
    expect(localStorage.getItem(heardKey("7"))).toBe("5");
    const popup = screen.getByRole("status", { name: "新聊天消息" });
    expect(popup).toHaveTextContent("阿杰 发来消息");
    expect(popup).toHaveTextContent("订单 O1 · 2 条未读");

    // The same message on the next poll: no second sound.
    await advance(3_500);
    await until(() => expect(polls().length).toBeGreaterThanOrEqual(2));
    expect(play).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole("button", { name: "去回复" }));
    expect(opened).toEqual(["O1"]);

    // Dismissed: hidden until something newer arrives, which sounds again.
    fireEvent.click(screen.getByRole("button", { name: "收起聊天提醒" }));
    expect(screen.queryByRole("status", { name: "新聊天消息" })).toBeNull();
    await advance(3_500);
    expect(screen.queryByRole("status", { name: "新聊天消息" })).toBeNull();
    next = () => threads(["O1", 3, 6]);
    await advance(3_500);
    await until(() => expect(screen.getByRole("status", { name: "新聊天消息" })).toHaveTextContent("3 条未读"));
    expect(play).toHaveBeenCalledTimes(2);
  });

  it("stays silent while muted but still advances the heard id, and never pops up on the message centre", async () => {
    localStorage.setItem(mutedKey("7"), "true");
    next = () => threads(["support:7", 1, 3]);
    show("notifications");
    await until(() => expect(screen.getByText("未读 1")).toBeInTheDocument());
    await until(() => expect(localStorage.getItem(heardKey("7"))).toBe("3"));
    expect(play).not.toHaveBeenCalled();
    expect(screen.queryByRole("status", { name: "新聊天消息" })).toBeNull();
  });

  it("does not sound what another window already played", async () => {
    localStorage.setItem(heardKey("7"), "5");
    next = () => threads(["O1", 2, 5]);
    show();
    await until(() => expect(screen.getByText("未读 2")).toBeInTheDocument());
    await advance(100);
    expect(play).not.toHaveBeenCalled();
    // The popup still shows: it is this window's own.
    expect(screen.getByRole("status", { name: "新聊天消息" })).toBeInTheDocument();
  });

  it("reports a broken connection and keeps polling", async () => {
    next = () => lostConnection();
    show();
    await until(() => expect(screen.getByText("未读 0 聊天提醒连接中断，正在重连")).toBeInTheDocument());
    next = () => threads(["O1", 1, 2]);
    await advance(3_500);
    await until(() => expect(screen.getByText("未读 1")).toBeInTheDocument());
  });
});
