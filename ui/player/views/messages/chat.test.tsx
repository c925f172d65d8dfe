import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";

interface Sent {
  text: string;
  requestId: string;
}

let messages: Array<Record<string, unknown>>;
let sent: Sent[];
let dropNextSend: boolean;

const message = (id: number, sender: string, role: string, name: string, body: string) => ({
  id, sender, sender_role: role, display_name: name, body, time: "2026-12-13T12:00:00Z",
});

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url).pathname;
  if (path === "/api/orders") return { body: [{ id: "A1", service: "组队陪练", status: "服务中", amount: 45, participants: [{ name: "北辰", status: "accepted" }] }] };
  if (path === "/api/workspace") return { body: { records: {}, notices: [], reviews: [], supportContact: { staff: "小澜" } } };
  if (path === "/api/customer-chat-inbox") return { body: { threads: [] } };
  if (path === "/api/conversations/A1" && request.method === "POST") {
    const body = JSON.parse(request.body ?? "{}") as Sent;
    sent.push(body);
    // The service applies a repeated requestId once.
    if (!messages.some((m) => m.requestId === body.requestId)) messages.push({ ...message(messages.length + 1, "7", "user", "阿杰", body.text), requestId: body.requestId });
    if (dropNextSend) {
      dropNextSend = false;
      return lostConnection();
    }
    return { body: { id: messages.length } };
  }
  if (path === "/api/conversations/A1") return { body: messages.map(({ requestId: _r, ...rest }) => rest) };
  return { body: [] };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function showChat() {
  window.history.replaceState(null, "", "/#/user/chat?order=A1");
  render(<PlayerFrame account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  await until(() => expect(screen.getByRole("heading", { name: "订单沟通" })).toBeInTheDocument());
  return screen.getByRole("main");
}

beforeAll(async () => {
  await import("./ChatPage");
});

beforeEach(() => {
  vi.useFakeTimers();
  messages = [message(1, "1002", "worker", "北辰", "你好，我是北辰")];
  sent = [];
  dropNextSend = false;
  fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("the chat view", { timeout: 30_000 }, () => {
  it("shows the order's messages and sends with Ctrl+Enter; blanks alone cannot be sent", async () => {
    const main = await showChat();
    const log = within(main).getByRole("log", { name: "消息记录" });
    await until(() => expect(within(log).getByText("你好，我是北辰")).toBeInTheDocument());
    expect(within(main).getAllByText("北辰").length).toBeGreaterThan(0);

    const text = within(main).getByRole("textbox", { name: "消息内容" });
    expect(text).toHaveAttribute("maxLength", "1000");
    fireEvent.change(text, { target: { value: "   " } });
    expect(within(main).getByRole("button", { name: "发送消息" })).toBeDisabled();

    fireEvent.change(text, { target: { value: "今晚八点开始" } });
    fireEvent.keyDown(text, { key: "Enter", ctrlKey: true });
    await until(() => expect(within(log).getByText("今晚八点开始")).toBeInTheDocument());
    await until(() => expect(text).toHaveValue(""));
    expect(sent.map((s) => s.text)).toEqual(["今晚八点开始"]);
  });

  it("keeps the text after a lost answer and retries with the same request id, showing the message once", async () => {
    const main = await showChat();
    const log = within(main).getByRole("log", { name: "消息记录" });
    dropNextSend = true;
    const text = within(main).getByRole("textbox", { name: "消息内容" });
    fireEvent.change(text, { target: { value: "只发一次" } });
    fireEvent.click(within(main).getByRole("button", { name: "发送消息" }));
    await until(() => expect(within(main).getByText("无法连接服务，请检查网络后重新连接")).toBeInTheDocument());
    expect(text).toHaveValue("只发一次");

    fireEvent.click(within(main).getByRole("button", { name: "发送消息" }));
    await until(() => expect(text).toHaveValue(""));
    expect(sent).toHaveLength(2);
    expect(sent[1].requestId).toBe(sent[0].requestId);
    await advance(2_400);
    await until(() => expect(within(log).getAllByText("只发一次")).toHaveLength(1));

    // The next message is a new send with a new id.
    fireEvent.change(text, { target: { value: "第二条" } });
    fireEvent.click(within(main).getByRole("button", { name: "发送消息" }));
    await until(() => expect(sent).toHaveLength(3));
    expect(sent[2].requestId).not.toBe(sent[0].requestId);
  });

  it("refuses a file that is not a small JPG, PNG or WebP", async () => {
    const main = await showChat();
    const picker = within(main).getByLabelText("发送图片");
    fireEvent.change(picker, { target: { files: [new File(["hello"], "a.txt", { type: "text/plain" })] } });
    await until(() => expect(within(main).getByText("请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片")).toBeInTheDocument());
    const big = new File([new Uint8Array(2_097_153)], "big.png", { type: "image/png" });
    fireEvent.change(picker, { target: { files: [big] } });
    expect(within(main).getByText("请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片")).toBeInTheDocument();
    expect(within(main).queryByRole("button", { name: "移除图片" })).toBeNull();
  });
});
