import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Dialog, MotionPreferenceProvider, MOTION_STORAGE_KEY, useMotion } from "..";
import { stubMedia } from "./media";

function Harness({ closeOnEscape = true }: { closeOnEscape?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>打开</button>
      <Dialog open={open} title="离开当前填写？" description="本页尚有未提交的内容。" onClose={() => setOpen(false)} closeOnEscape={closeOnEscape} closeButton
        footer={<><button type="button" onClick={() => setOpen(false)}>继续填写</button><button type="button">离开此页</button></>}>
        <input aria-label="备注" />
      </Dialog>
    </>
  );
}

interface FakeAnimation {
  keyframes: Keyframe[];
  options: KeyframeAnimationOptions;
  cancel: ReturnType<typeof vi.fn>;
  finish: () => void;
  finished: Promise<void>;
  addEventListener: () => void;
}

let animations: FakeAnimation[] = [];

beforeEach(() => {
  stubMedia([]);
  animations = [];
  (Element.prototype as unknown as { animate: unknown }).animate = function (keyframes: Keyframe[], options: KeyframeAnimationOptions) {
    let finish!: () => void;
    let abort!: (error: unknown) => void;
    const finished = new Promise<void>((resolve, reject) => { finish = resolve; abort = reject; });
    // As in the browser: cancelling rejects `finished`, and nobody is obliged to listen.
    finished.catch(() => {});
    const cancel = vi.fn(() => abort(new DOMException("The animation was aborted.", "AbortError")));
    const animation = { keyframes, options, cancel, finish, finished, addEventListener: () => {} };
    animations.push(animation);
    return animation;
  };
});
afterEach(() => {
  delete (Element.prototype as unknown as { animate?: unknown }).animate;
});

describe("Dialog", () => {
  it("is a labelled modal that keeps focus inside and closes on Escape", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    const opener = screen.getByRole("button", { name: "打开" });
    await user.click(opener);
    const dialog = screen.getByRole("dialog", { name: "离开当前填写？" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(dialog).toHaveAccessibleDescription("本页尚有未提交的内容。");
    expect(screen.getByRole("textbox", { name: "备注" })).toHaveFocus();

    await user.tab();
    await user.tab();
    expect(screen.getByRole("button", { name: "离开此页" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Close" })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "离开此页" })).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(opener).toHaveFocus();
  });

  it("brings focus that wanders outside back into the dialog", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(screen.getByRole("button", { name: "打开" }));
    act(() => screen.getByRole("button", { name: "打开" }).focus());
    expect(screen.getByRole("dialog")).toHaveFocus();
  });

  it("ignores Escape when the dialog must be answered", async () => {
    const user = userEvent.setup();
    render(<Harness closeOnEscape={false} />);
    await user.click(screen.getByRole("button", { name: "打开" }));
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "继续填写" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("animates open and stays until its closing animation ends", async () => {
    const user = userEvent.setup();
    render(<MotionPreferenceProvider><Harness /></MotionPreferenceProvider>);
    await user.click(screen.getByRole("button", { name: "打开" }));
    const opening = animations.find((a) => a.options.duration === 260)!;
    expect(opening.keyframes[0]).toMatchObject({ opacity: 0, transform: "translateY(18px) scale(0.97)" });
    expect(opening.options.easing).toBe("cubic-bezier(.2,.8,.2,1)");
    expect(animations.some((a) => a.options.duration === 180)).toBe(true);

    await user.click(screen.getByRole("button", { name: "继续填写" }));
    expect(opening.cancel).toHaveBeenCalled();
    const closing = animations.find((a) => a.options.duration === 160)!;
    expect(screen.getByRole("dialog", { hidden: true })).toBeInTheDocument();
    await act(async () => closing.finish());
    expect(screen.queryByRole("dialog", { hidden: true })).not.toBeInTheDocument();
  });

  it("finishes closing when its closing animation is cancelled", async () => {
    const user = userEvent.setup();
    render(<MotionPreferenceProvider><Harness /><MotionProbe /></MotionPreferenceProvider>);
    await user.click(screen.getByRole("button", { name: "打开" }));
    await user.click(screen.getByRole("button", { name: "继续填写" }));
    const closing = animations.find((a) => a.options.duration === 160)!;
    expect(screen.getByRole("dialog", { hidden: true })).toBeInTheDocument();
    // Motion turning reduced (or the window being minimised) cancels the running animation.
    await user.click(screen.getByRole("button", { name: "减少动态" }));
    expect(closing.cancel).toHaveBeenCalled();
    await act(async () => {});
    expect(screen.queryByRole("dialog", { hidden: true })).not.toBeInTheDocument();
    expect(document.querySelector(".ui-dialog-layer")).toBeNull();
  });
});

function Stacked() {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setFirst(true)}>打开</button>
      <div role="status" aria-live="polite">已保存</div>
      <Dialog open={first} title="编辑资料" onClose={() => setFirst(false)}>
        <button type="button" onClick={() => setSecond(true)}>协议</button>
        <button type="button" onClick={() => setFirst(false)}>完成</button>
      </Dialog>
      <Dialog open={second} title="服务协议" onClose={() => setSecond(false)}>
        <button type="button" onClick={() => setSecond(false)}>我已阅读</button>
      </Dialog>
    </>
  );
}

describe("the page behind a dialog", () => {
  const inert = (element: Element) => element.closest("[inert]") !== null;

  it("is inert while the top dialog is open, except a live region without controls", async () => {
    const user = userEvent.setup();
    render(<MotionPreferenceProvider><Stacked /></MotionPreferenceProvider>);
    const opener = screen.getByRole("button", { name: "打开" });
    const status = screen.getByRole("status");
    await user.click(opener);
    const first = screen.getByRole("dialog", { name: "编辑资料" });
    expect(inert(opener)).toBe(true);
    expect(inert(status)).toBe(false);
    expect(inert(first)).toBe(false);

    await user.click(screen.getByRole("button", { name: "协议" }));
    const second = screen.getByRole("dialog", { name: "服务协议" });
    expect(inert(first)).toBe(true);
    expect(inert(second)).toBe(false);
    expect(inert(opener)).toBe(true);

    // Each dialog gives the page back as soon as it starts leaving, before its animation ends.
    await user.click(screen.getByRole("button", { name: "我已阅读" }));
    expect(inert(first)).toBe(false);
    expect(inert(opener)).toBe(true);
    await user.click(screen.getByRole("button", { name: "完成" }));
    expect(inert(opener)).toBe(false);
    expect(document.querySelectorAll("[inert]:not(.ui-dialog)")).toHaveLength(0);
  });

  it("keeps the dialog of the highest stacking level reachable, whichever opened last", () => {
    const Two = ({ second }: { second: boolean }) => (
      <>
        <Dialog open title="发现新版本" className="update-like"><button type="button">立即更新</button></Dialog>
        <Dialog open={second} title="编辑资料"><button type="button">保存</button></Dialog>
      </>
    );
    const { rerender } = render(<Two second={false} />);
    (document.querySelector(".update-like") as HTMLElement).style.zIndex = "1300";
    rerender(<Two second />);
    expect(inert(screen.getByRole("button", { name: "立即更新" }))).toBe(false);
    expect(inert(screen.getByRole("button", { name: "保存" }))).toBe(true);
  });

  it("leaves an inert mark that someone else set in place", async () => {
    const user = userEvent.setup();
    const { container } = render(<Harness />);
    const outside = document.createElement("section");
    outside.setAttribute("inert", "");
    document.body.append(outside);
    await user.click(screen.getByRole("button", { name: "打开" }));
    expect(inert(container)).toBe(true);
    await user.click(screen.getByRole("button", { name: "继续填写" }));
    expect(inert(container)).toBe(false);
    expect(outside).toHaveAttribute("inert");
    outside.remove();
  });
});

function MotionProbe() {
  const { reduced, setPreference } = useMotion();
  return (
    <>
      <span>{reduced ? "reduced" : "full"}</span>
      <button type="button" onClick={() => setPreference("reduce")}>减少动态</button>
    </>
  );
}

describe("motion preference", () => {
  it("reduces for the stored preference, the system and a hidden document", async () => {
    localStorage.setItem(MOTION_STORAGE_KEY, "reduce");
    const { unmount } = render(<MotionPreferenceProvider><MotionProbe /></MotionPreferenceProvider>);
    expect(screen.getByText("reduced")).toBeInTheDocument();
    unmount();

    localStorage.setItem(MOTION_STORAGE_KEY, "nonsense");
    const media = stubMedia([]);
    const second = render(<MotionPreferenceProvider><MotionProbe /></MotionPreferenceProvider>);
    expect(screen.getByText("full")).toBeInTheDocument();
    act(() => media.set("(prefers-reduced-motion: reduce)", true));
    expect(screen.getByText("reduced")).toBeInTheDocument();
    second.unmount();

    stubMedia([]);
    render(<MotionPreferenceProvider><MotionProbe /></MotionPreferenceProvider>);
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    act(() => { document.dispatchEvent(new Event("visibilitychange")); });
    expect(screen.getByText("reduced")).toBeInTheDocument();
    hidden.mockReturnValue(false);
    act(() => { document.dispatchEvent(new Event("visibilitychange")); });
    expect(screen.getByText("full")).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole("button", { name: "减少动态" }));
    expect(localStorage.getItem(MOTION_STORAGE_KEY)).toBe("reduce");
    expect(screen.getByText("reduced")).toBeInTheDocument();
  });

  it("starts no animation while hidden and cancels running ones when motion turns reduced", async () => {
    const user = userEvent.setup();
    render(<MotionPreferenceProvider><Harness /><MotionProbe /></MotionPreferenceProvider>);
    await user.click(screen.getByRole("button", { name: "打开" }));
    const running = [...animations];
    expect(running.length).toBeGreaterThan(0);
    await user.click(screen.getByRole("button", { name: "减少动态" }));
    running.forEach((animation) => expect(animation.cancel).toHaveBeenCalled());

    animations = [];
    await user.click(screen.getByRole("button", { name: "继续填写" }));
    expect(animations).toHaveLength(0);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("reads a hidden document at start time, before any re-render", async () => {
    const user = userEvent.setup();
    render(<MotionPreferenceProvider><Harness /></MotionPreferenceProvider>);
    vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    await user.click(screen.getByRole("button", { name: "打开" }));
    expect(animations).toHaveLength(0);
  });
});
