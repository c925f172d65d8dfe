import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Field, TextInput } from "../../components";
import { SessionContext, type SessionContextValue } from "../../session";
import { apiRequest, UnconfirmedAnswer, UNCONFIRMED_MESSAGE, writeOnce } from "../../api";
import { fakeService, recordEvents } from "../../../test/fakeService";
import { FormShell, FrameContext, useWrite, ViewHost, VIEW_FAILED, type FrameValue, type PageDef } from "..";

describe("view host", () => {
  it("keeps a failing view to itself: the frame and the user's other input stay", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    const Broken = () => {
      if (fail) throw new Error("view fault");
      return <p>视图已恢复</p>;
    };
    const page: PageDef = { id: "T1", path: "broken", title: "测试页", view: async () => ({ default: Broken }) };
    render(
      <>
        <input aria-label="搜索" defaultValue="" />
        <ViewHost page={page} />
      </>,
    );
    fireEvent.change(screen.getByRole("textbox", { name: "搜索" }), { target: { value: "夜航" } });
    expect(await screen.findByRole("alert")).toHaveTextContent(VIEW_FAILED);
    expect(screen.getByRole("textbox", { name: "搜索" })).toHaveValue("夜航");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "重新打开此页面" }));
    expect(await screen.findByText("视图已恢复")).toBeInTheDocument();
  });

  it("shows the page title where no view is built yet", () => {
    render(<ViewHost page={{ id: "T2", path: "plain", title: "售后中心" }} />);
    expect(screen.getByRole("heading", { name: "售后中心" })).toBeInTheDocument();
  });
});

function gate(registerDraft: SessionContextValue["registerDraft"]): SessionContextValue {
  return { role: "user", account: { id: 1 }, roles: ["user"], switchRole: () => {}, registerDraft, dirty: false, busy: false, error: "" };
}

function NicknameForm({ onSubmit }: { onSubmit: () => Promise<unknown> }) {
  const [nickname, setNickname] = useState("");
  const [motto, setMotto] = useState("");
  return (
    <FormShell
      dirty={nickname !== "" || motto !== ""}
      validate={() => ({ ...(nickname ? {} : { 昵称: "请填写昵称" }), ...(motto ? {} : { 个性签名: "请填写个性签名" }) })}
      onSubmit={onSubmit}
    >
      {({ errors, submitting }) => (
        <>
          <Field label="个性签名" error={errors["个性签名"]}><TextInput value={motto} onChange={(event) => setMotto(event.target.value)} /></Field>
          <Field label="昵称" error={errors["昵称"]}><TextInput value={nickname} onChange={(event) => setNickname(event.target.value)} /></Field>
          <button type="submit" disabled={submitting}>保存</button>
        </>
      )}
    </FormShell>
  );
}

describe("form shell", () => {
  it("registers its draft with the session gate and withdraws it when the form closes", () => {
    const registerDraft = vi.fn();
    const { unmount } = render(<SessionContext.Provider value={gate(registerDraft)}><NicknameForm onSubmit={async () => {}} /></SessionContext.Provider>);
    fireEvent.change(screen.getByRole("textbox", { name: "昵称" }), { target: { value: "夜航" } });
    expect(registerDraft).toHaveBeenLastCalledWith(expect.any(String), true);
    const token = registerDraft.mock.lastCall![0];
    unmount();
    expect(registerDraft).toHaveBeenLastCalledWith(token, false);
  });

  it("focuses the first invalid field in page order and sends nothing", async () => {
    // jsdom lays nothing out; a control counts as shown when it has a box.
    vi.spyOn(Element.prototype, "getClientRects").mockImplementation(() => [{}] as unknown as DOMRectList);
    const onSubmit = vi.fn(async () => {});
    render(<SessionContext.Provider value={gate(() => {})}><NicknameForm onSubmit={onSubmit} /></SessionContext.Provider>);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "保存" })));
    expect(screen.getByRole("textbox", { name: "个性签名" })).toHaveFocus();
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("keeps one submit in flight", async () => {
    let finish!: () => void;
    const onSubmit = vi.fn(() => new Promise<void>((done) => (finish = done)));
    render(<SessionContext.Provider value={gate(() => {})}><NicknameForm onSubmit={onSubmit} /></SessionContext.Provider>);
    fireEvent.change(screen.getByRole("textbox", { name: "昵称" }), { target: { value: "夜航" } });
    fireEvent.change(screen.getByRole("textbox", { name: "个性签名" }), { target: { value: "稳" } });
    const form = screen.getByRole("button", { name: "保存" }).closest("form")!;
    await act(async () => {
      fireEvent.submit(form);
      fireEvent.submit(form);
    });
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "保存" })).toBeDisabled();
    await act(async () => finish());
    expect(screen.getByRole("button", { name: "保存" })).toBeEnabled();
  });
});

describe("useWrite", () => {
  const frame = { actions: { runner: writeOnce({ role: "user", id: 7 }) } } as unknown as FrameValue;
  const wrapper = ({ children }: { children?: ReactNode }) => <FrameContext.Provider value={frame}>{children}</FrameContext.Provider>;

  it("treats an answer that fails its check as unconfirmed, keeps the requestId, and reloads after success", async () => {
    const answers = [{ body: { id: "R1", status: "处理中" } }, { body: { id: "R9", status: "已受理" } }];
    const { seen } = fakeService(() => answers.shift()!);
    const events = recordEvents("orvex:refresh");
    const { result } = renderHook(
      () => useWrite<string, { id: string }>({
        key: (id) => `request:${id}`,
        send: (id, requestId) => apiRequest(`/api/requests/${id}/close`, { method: "POST", body: { requestId } }),
        check: (answer) => {
          if ((answer as { status?: string }).status !== "已受理") throw new UnconfirmedAnswer();
          return answer as { id: string };
        },
        reload: "workspace",
      }),
      { wrapper },
    );
    let outcome: unknown;
    await act(async () => { outcome = await result.current.run("R9"); });
    expect(outcome).toBeNull();
    expect(result.current.error).toBe(UNCONFIRMED_MESSAGE);
    expect(events.counts["orvex:refresh"]).toBe(0);
    await act(async () => { outcome = await result.current.run("R9"); });
    expect(outcome).toEqual({ id: "R9", status: "已受理" });
    expect(result.current).toMatchObject({ error: "", pending: false });
    const [first, retry] = seen.map((request) => JSON.parse(request.body!).requestId);
    expect(retry).toBe(first);
    expect(events.counts["orvex:refresh"]).toBe(1);
    events.stop();
  });
});
