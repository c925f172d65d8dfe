import { act, fireEvent, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, recordEvents, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { AlertProvider, SoundControl } from "..";

let next: () => Answer;
let service: ReturnType<typeof fakeService>;
let play: ReturnType<typeof vi.fn>;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const polls = () => service.seen.filter((request) => new URL(request.url, "http://localhost").pathname === "/api/worker-order-alerts");

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  if (path.startsWith("/audio/")) return { text: "RIFF....WAVE" };
  return next();
}

const items = (...ids: string[]) => ({ body: { items: ids.map((id) => ({ id })), workerIdentityEpoch: 1 } });

function show(enabled = true) {
  return render(
    <AlertProvider enabled={enabled} account={{ id: 7 }}>
      <SoundControl />
    </AlertProvider>,
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  next = () => items("a", "b", "c");
  service = fakeService(answer);
  play = vi.fn(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(play as () => Promise<void>);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  let made = 0;
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => `blob:sound-${++made}`, revokeObjectURL: () => {} }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("order alerts", { timeout: 30_000 }, () => {
  it("primes silently, then announces a new dispatch once, sounds it and asks for a refresh", async () => {
    const events = recordEvents("orvex:refresh");
    show();
    await until(() => expect(polls()).toHaveLength(1));
    await advance(0);
    expect(screen.queryByRole("button", { name: "关闭派单提醒" })).toBeNull();
    expect(play).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "派单提示音 · 试听" })).toBeInTheDocument();

    next = () => items("a", "b", "c", "d");
    await advance(3_500);
    await until(() => expect(screen.getByText("收到新派单，请到打手端接单大厅查看。")).toBeInTheDocument());
    expect(play).toHaveBeenCalledTimes(1);
    expect(events.counts["orvex:refresh"]).toBe(1);
    await until(() => expect(screen.getByText("已播放新派单提示音")).toBeInTheDocument());

    // The same items again: nothing new.
    await advance(3_500);
    expect(polls()).toHaveLength(3);
    expect(play).toHaveBeenCalledTimes(1);
    expect(events.counts["orvex:refresh"]).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "关闭派单提醒" }));
    expect(screen.queryByText("收到新派单，请到打手端接单大厅查看。")).toBeNull();
    events.stop();
  });

  it("draws nothing on polls that bring nothing new", async () => {
    let commits = 0;
    render(
      <Profiler id="alerts" onRender={() => (commits += 1)}>
        <AlertProvider enabled account={{ id: 7 }}><SoundControl /></AlertProvider>
      </Profiler>,
    );
    await until(() => expect(polls()).toHaveLength(1));
    await advance(3_500);
    const settled = commits;
    await advance(3_500 * 3);
    expect(polls()).toHaveLength(5);
    expect(commits).toBe(settled);
  });

  it("plays the gift sound for a gift and a dispatch in one answer", async () => {
    show();
    await until(() => expect(polls()).toHaveLength(1));
    next = () => ({ body: { items: [{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }], workerIdentityEpoch: 1, giftAlerts: [{ id: "g1", body: "小鱼 送出 玫瑰 ×3" }] } });
    await advance(3_500);
    await until(() => expect(screen.getByText("收到新派单，请到打手端接单大厅查看。 收到礼物：小鱼 送出 玫瑰 ×3")).toBeInTheDocument());
    await until(() => expect(screen.getByText("已播放收礼提示音")).toBeInTheDocument());
    const sources = play.mock.contexts.map((element) => (element as HTMLAudioElement).getAttribute("aria-label"));
    expect(sources).toEqual(["收礼提示音播放器"]);
  });

  it("shows the identity message on 403, keeps polling every 3.5 s, and treats invalid answers as failures", async () => {
    next = () => ({ status: 403, body: { detail: "当前账号没有打手身份" } });
    show();
    await until(() => expect(screen.getByRole("button", { name: "当前打手身份已变更，派单提醒已暂停" })).toBeInTheDocument());
    await advance(3_500 * 3);
    expect(polls()).toHaveLength(4);
    next = () => ({ body: { items: [{ id: 5 }], workerIdentityEpoch: 1 } });
    await advance(3_500);
    await until(() => expect(screen.getByRole("button", { name: "派单提醒连接中断，正在重连" })).toBeInTheDocument());
    next = () => items("a");
    await advance(3_500);
    await until(() => expect(screen.getByRole("button", { name: "派单提示音 · 试听" })).toBeInTheDocument());
  });

  it("polls at once on focus without doubling a poll in flight, and stops when disabled", async () => {
    const view = show();
    await until(() => expect(polls()).toHaveLength(1));
    await advance(1_000);
    act(() => void window.dispatchEvent(new Event("focus")));
    await advance(0);
    expect(polls()).toHaveLength(2);
    // The wait restarts from the end of that poll.
    await advance(3_000);
    expect(polls()).toHaveLength(2);
    await advance(600);
    expect(polls()).toHaveLength(3);
    view.rerender(<AlertProvider enabled={false} account={{ id: 7 }}><SoundControl /></AlertProvider>);
    expect(screen.queryByRole("button", { name: "派单提示音 · 试听" })).toBeNull();
    await advance(10_000);
    expect(polls()).toHaveLength(3);
  });

  it("when the host refuses sound without a gesture, the next click elsewhere plays it again", async () => {
    play.mockImplementation(() => Promise.reject(new DOMException("gesture needed", "NotAllowedError")));
    render(
      <AlertProvider enabled account={{ id: 7 }}>
        <SoundControl />
        <p>页面其他位置</p>
      </AlertProvider>,
    );
    await until(() => expect(polls()).toHaveLength(1));
    next = () => items("a", "b", "c", "d");
    await advance(3_500);
    await until(() => expect(screen.getAllByRole("button", { name: "点击开启派单提示音" })).toHaveLength(2));
    play.mockImplementation(() => Promise.resolve());
    fireEvent.click(screen.getByText("页面其他位置"));
    await until(() => expect(screen.getByText("已播放新派单提示音")).toBeInTheDocument());
    // The sound control itself plays a preview.
    fireEvent.click(screen.getByRole("button", { name: "派单提示音 · 试听" }));
    await until(() => expect(screen.getByText("已播放试听提示音")).toBeInTheDocument());
  });
});
