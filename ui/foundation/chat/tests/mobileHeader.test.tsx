import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MobileChatHeader } from "../MobileChatHeader";
import { OwnMobileHeader } from "../../frame";
import { MobileHeaderHost, MobileHeaderSlot } from "../../frame/layout/mobileHeader";
import { SessionContext, type SessionContextValue } from "../../session";
import { stubMedia } from "../../components/tests/media";

function session(dirty: boolean): SessionContextValue {
  return { role: "worker", account: null, roles: [], switchRole: () => {}, registerDraft: () => {}, dirty, busy: dirty, error: "" };
}

function show(props: { listOpen: boolean; chosen: boolean; dirty?: boolean }) {
  const onBack = vi.fn();
  const onReport = vi.fn();
  render(
    <SessionContext.Provider value={session(props.dirty ?? false)}>
      <MobileChatHeader listOpen={props.listOpen} chosen={props.chosen} title="阿杰、小北" subtitle="服务中" onBack={onBack} onReport={onReport} />
    </SessionContext.Provider>,
  );
  return { onBack, onReport };
}

beforeEach(() => {
  stubMedia(["(max-width: 760px)"]);
});

describe("mobile chat header", () => {
  it.each([
    { listOpen: true, chosen: true, title: "会话", subtitle: "订单沟通与平台客服", back: "返回消息中心", report: false },
    { listOpen: false, chosen: true, title: "阿杰、小北", subtitle: "服务中", back: "返回会话列表", report: true },
    { listOpen: false, chosen: false, title: "阿杰、小北", subtitle: "服务中", back: "返回会话列表", report: false },
  ])("list open $listOpen, conversation chosen $chosen: $title, $back, report $report", async ({ listOpen, chosen, title, subtitle, back, report }) => {
    const user = userEvent.setup();
    const { onBack, onReport } = show({ listOpen, chosen });
    expect(screen.getByRole("heading", { level: 1, name: title })).toBeInTheDocument();
    expect(screen.getByText(subtitle)).toBeInTheDocument();
    expect(Boolean(screen.queryByRole("button", { name: "举报会话" }))).toBe(report);
    if (report) {
      await user.click(screen.getByRole("button", { name: "举报会话" }));
      expect(onReport).toHaveBeenCalledTimes(1);
    }
    // Without unsent input the back button goes straight back.
    await user.click(screen.getByRole("button", { name: back }));
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("asks before leaving unsent input: 继续编辑 stays, 离开会话 goes back", async () => {
    const user = userEvent.setup();
    const { onBack } = show({ listOpen: false, chosen: true, dirty: true });
    await user.click(screen.getByRole("button", { name: "返回会话列表" }));
    const dialog = screen.getByRole("dialog", { name: "离开当前会话？" });
    expect(dialog).toHaveAccessibleDescription("还有未发送的内容，离开后需要重新填写。");
    await user.click(within(dialog).getByRole("button", { name: "继续编辑" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(onBack).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "返回会话列表" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "离开会话" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});

function Frame() {
  const [own, setOwn] = useState(false);
  return (
    <MobileHeaderHost>
      <div data-testid="top">
        <MobileHeaderSlot>
          <header>frame header</header>
        </MobileHeaderSlot>
      </div>
      <main>
        <button type="button" onClick={() => setOwn((value) => !value)}>切换</button>
        {own ? <OwnMobileHeader><header>view header</header></OwnMobileHeader> : null}
      </main>
    </MobileHeaderHost>
  );
}

describe("a view's own mobile header", () => {
  it("takes the frame header's place while the view shows it, and gives it back after", async () => {
    const user = userEvent.setup();
    render(<Frame />);
    const top = screen.getByTestId("top");
    expect(within(top).getByText("frame header")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "切换" }));
    expect(within(top).getByText("view header")).toBeInTheDocument();
    expect(screen.queryByText("frame header")).not.toBeInTheDocument();
    expect(within(screen.getByRole("main")).queryByText("view header")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "切换" }));
    expect(within(top).getByText("frame header")).toBeInTheDocument();
    expect(screen.queryByText("view header")).not.toBeInTheDocument();
  });
});
