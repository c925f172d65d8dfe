import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MotionPreferenceProvider } from "../../components";
import { UpdateDialog } from "..";
import { initialUpdateState, type UpdateManager, type UpdateState } from "../manager";

const manager = { dismiss: vi.fn(), install: vi.fn(), retry: vi.fn() } as unknown as UpdateManager;

function dialog(state: UpdateState) {
  return (
    <MotionPreferenceProvider>
      <UpdateDialog state={state} manager={manager} blocked={false} />
    </MotionPreferenceProvider>
  );
}

describe("update dialog", () => {
  afterEach(() => {
    delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
  });

  it("keeps showing the check while it fades out after a failed start-up check", () => {
    // A closing animation that never ends holds the dialog in its fade-out.
    HTMLElement.prototype.animate = vi.fn(() => ({ finished: new Promise(() => {}), cancel() {} }) as unknown as Animation);
    const checking = { ...initialUpdateState(true), currentVersion: "0.3.65", status: "checking" as const, open: true };
    const { rerender } = render(dialog(checking));
    expect(screen.getByRole("dialog")).toHaveTextContent("正在检查更新");

    rerender(dialog({ ...checking, status: "error", open: false, startupReady: true, error: "暂时无法检查更新，请检查网络后重试。" }));
    const fading = screen.getByRole("dialog");
    expect(fading).toHaveTextContent("正在检查更新");
    expect(fading).not.toHaveTextContent("更新暂未完成");
    expect(fading).not.toHaveTextContent("暂时无法检查更新");
  });
});
