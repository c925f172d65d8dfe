import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UpdateControl, UpdateGuard } from "..";
import { fakeService } from "../../../test/fakeService";
import { apiRequest } from "../../api";
import { deferred, installFakeShell, record, type Handler } from "./fakeShell";

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const updateDialog = () => screen.queryByRole("dialog", { name: /更新|版本/ });
const MiB = 1_048_576;

function renderGuard(extra?: React.ReactNode) {
  return render(
    <UpdateGuard blocked={false}>
      <main>
        <h1>服务大厅</h1>
        <UpdateControl />
        {extra}
      </main>
    </UpdateGuard>,
  );
}

let shell: ReturnType<typeof installFakeShell>;
let handlers: Record<string, Handler>;
function shellWith(overrides: Record<string, Handler>) {
  handlers = {
    app_version: () => "0.3.65",
    identity_runtime: () => ({ mobile: false, platform: "windows" }),
    update_check: () => null,
    update_download: () => 77,
    update_install: () => new Promise(() => {}),
    resource_close: () => null,
    ...overrides,
  };
  shell = installFakeShell(handlers);
  return shell;
}

beforeEach(() => {
  vi.useFakeTimers();
  history.replaceState(null, "", "/user/hall/");
});
afterEach(() => {
  shell?.remove();
  vi.useRealTimers();
});

describe("update guard in the Windows shell", () => {
  it("keeps the workspace behind the loading screen until the start-up check gives up after 5 s", async () => {
    shellWith({ update_check: () => new Promise(() => {}) });
    renderGuard();
    await flush();
    expect(screen.getByText("正在检查客户端版本…")).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "服务大厅" })).toBeNull();
    expect(updateDialog()).toHaveAccessibleName("正在检查更新");
    expect(shell.calls.find((call) => call.command === "update_check")?.args).toEqual({ timeout: 5_000 });
    await advance(5_000);
    expect(screen.getByRole("heading", { name: "服务大厅" })).toBeInTheDocument();
    expect(updateDialog()).toBeNull();
  });

  it("opens an undismissable dialog on a 426 when nothing newer is found", async () => {
    shellWith({});
    fakeService(() => ({ status: 426, body: { detail: { code: "windows_client_update_required", message: "当前客户端版本过低" } } }));
    renderGuard();
    await flush();
    expect(screen.getByRole("heading", { name: "服务大厅" })).toBeInTheDocument();
    expect(updateDialog()).toBeNull();

    await act(async () => {
      await apiRequest("/api/orders").catch(() => {});
    });
    await flush();
    const dialog = updateDialog()!;
    expect(dialog).toHaveAccessibleName("更新暂未完成");
    expect(within(dialog).getByRole("alert")).toHaveTextContent("暂时没有读取到可安装的新版本，请重试。");
    expect(within(dialog).queryByRole("button", { name: "关闭更新提示" })).toBeNull();
    expect(within(dialog).queryByRole("button", { name: /稍后提醒|知道了/ })).toBeNull();
    fireEvent.keyDown(dialog, { key: "Escape" });
    await advance(3_000);
    expect(updateDialog()).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "重试更新" })).toBeInTheDocument();
  });

  it("refuses to install while a write is in flight and downloads nothing", async () => {
    const write = deferred<{ status: number; body: unknown }>();
    shellWith({});
    fakeService(() => write.promise);
    renderGuard();
    await flush();
    handlers.update_check = () => record("0.3.66", 31);
    fireEvent.click(screen.getByRole("button", { name: /检查更新/ }));
    await flush();
    const dialog = updateDialog()!;
    expect(dialog).toHaveAccessibleName("需要更新客户端");

    let pendingWrite!: Promise<unknown>;
    act(() => {
      pendingWrite = apiRequest("/api/orders", { method: "POST", body: { serviceId: 1 } });
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "立即更新" }));
    await flush();
    expect(within(dialog).getByRole("alert")).toHaveTextContent("请先完成或取消当前业务操作，再安装更新。");
    expect(shell.count("update_download")).toBe(0);

    write.resolve({ status: 200, body: { id: "o1" } });
    await act(() => pendingWrite);
    fireEvent.click(within(dialog).getByRole("button", { name: "立即更新" }));
    await flush();
    expect(shell.count("update_download")).toBe(1);
  });

  it("holds installation back while the session gate is busy (switch, draft or write)", async () => {
    shellWith({});
    const { rerender } = render(<UpdateGuard blocked={false}><UpdateControl /></UpdateGuard>);
    await flush();
    handlers.update_check = () => record("0.3.66", 50);
    rerender(<UpdateGuard blocked><UpdateControl /></UpdateGuard>);
    fireEvent.click(screen.getByRole("button", { name: /检查更新/ }));
    await flush();
    // Asked by hand while busy: found, but not shown until the gate lets go.
    expect(updateDialog()).toBeNull();
    expect(screen.getByRole("button", { name: /发现新版本 · 0.3.66/ })).toContainElement(screen.getByRole("img", { name: "有新版本" }));
    await advance(3_000);
    expect(updateDialog()).toBeNull();

    rerender(<UpdateGuard blocked={false}><UpdateControl /></UpdateGuard>);
    await advance(3_000);
    const dialog = updateDialog()!;
    rerender(<UpdateGuard blocked><UpdateControl /></UpdateGuard>);
    expect(within(dialog).getByRole("button", { name: "立即更新" })).toBeDisabled();
    expect(within(dialog).getByText("请先完成或取消当前操作，再安装更新。")).toBeInTheDocument();
    rerender(<UpdateGuard blocked={false}><UpdateControl /></UpdateGuard>);
    expect(within(dialog).getByRole("button", { name: "立即更新" })).toBeEnabled();
    expect(within(dialog).queryByText("请先完成或取消当前操作，再安装更新。")).toBeNull();
  });

  it("shows a refused signature with its message and the retry button", async () => {
    shellWith({
      update_check: () => record("0.3.66", 12),
      update_download: () => {
        throw "the installer's minisign signature does not verify";
      },
    });
    renderGuard();
    await flush();
    const dialog = updateDialog()!;
    expect(dialog).toHaveAccessibleName("需要更新客户端");
    expect(dialog).toHaveAccessibleDescription("v0.3.65 → v0.3.66，更新后才能继续使用。");
    expect(within(dialog).getByRole("region", { name: "更新内容" })).toHaveTextContent("本次更新修复若干问题");
    expect(within(dialog).queryByRole("button", { name: /稍后提醒|知道了|关闭更新提示/ })).toBeNull();
    expect(screen.getByText("正在检查客户端版本…")).toBeInTheDocument();

    fireEvent.click(within(dialog).getByRole("button", { name: "立即更新" }));
    await flush();
    expect(within(dialog).getByRole("alert")).toHaveTextContent("更新包校验未通过，本次不会安装。请重新检查更新。");
    expect(within(dialog).getByRole("button", { name: "重试更新" })).toBeInTheDocument();
    expect(shell.count("update_install")).toBe(0);
  });

  it.each([
    {
      size: null, chunks: [MiB, MiB / 2],
      amount: "1.5 MB", sizeLine: null, valueNow: null, line: "正在安全下载更新包…",
    },
    {
      size: 2 * MiB, chunks: [MiB / 2, MiB / 2],
      amount: "50%", sizeLine: "1.0 / 2.0 MB", valueNow: "50", line: "正在安全下载更新包…",
    },
    {
      size: 2 * MiB, chunks: [MiB, MiB],
      amount: "100%", sizeLine: "2.0 / 2.0 MB", valueNow: "100", line: "下载完成，正在校验…",
    },
  ])("shows download progress with size $size after $amount", async ({ size, chunks, amount, sizeLine, valueNow, line }) => {
    const download = deferred<unknown>();
    shellWith({
      update_check: () => record("0.3.66", 12),
      update_download: (args) => {
        const onProgress = args.onProgress as (event: unknown) => void;
        onProgress({ event: "Started", data: { contentLength: size } });
        for (const chunkLength of chunks) onProgress({ event: "Progress", data: { chunkLength } });
        onProgress({ event: "Progress", data: { chunkLength: -5 } });
        return download.promise;
      },
    });
    renderGuard();
    await flush();
    fireEvent.click(within(updateDialog()!).getByRole("button", { name: "立即更新" }));
    await flush();
    const dialog = updateDialog()!;
    expect(dialog).toHaveAccessibleName("正在下载更新");
    expect(within(dialog).getByText(amount)).toBeInTheDocument();
    expect(within(dialog).getByText(line)).toBeInTheDocument();
    const bar = within(dialog).getByRole("progressbar", { name: "更新下载进度" });
    expect(bar.getAttribute("aria-valuenow")).toBe(valueNow);
    expect(bar.classList.contains("orvex-update__bar--indeterminate")).toBe(valueNow === null);
    if (sizeLine) expect(within(dialog).getByText(sizeLine)).toBeInTheDocument();
    else expect(within(dialog).queryByText(/ \/ .* MB/)).toBeNull();
    expect(within(dialog).getByText("更新过程中请保持软件运行")).toBeInTheDocument();
    expect(within(dialog).queryByRole("button")).toBeNull();

    download.resolve(88);
    await flush();
    expect(dialog).toHaveAccessibleName("正在安装更新");
    expect(within(dialog).getByText("正在安装并重启…")).toBeInTheDocument();
    const install = shell.calls.find((call) => call.command === "update_install");
    expect(install?.args).toEqual({ updateHandle: 12, bytesHandle: 88, restartAfterInstall: true });
  });

  it.each([
    { place: "the payment page", path: "/user/payment/", other: false },
    { place: "another dialog", path: "/user/hall/", other: true },
  ])("holds a found update back while on $place and presents it within 3 s after", async ({ path, other }) => {
    history.replaceState(null, "", path);
    shellWith({});
    const { rerender } = render(
      <UpdateGuard blocked={false}>
        <h1>服务大厅</h1>
        {other ? <div role="dialog" aria-label="确认订单" /> : null}
      </UpdateGuard>,
    );
    await flush();
    handlers.update_check = () => record("0.3.66", 40);
    await advance(300_000);
    expect(shell.count("update_check")).toBe(2);
    await advance(6_000);
    expect(updateDialog()).toBeNull();

    history.pushState(null, "", "/user/hall/");
    rerender(
      <UpdateGuard blocked={false}>
        <h1>服务大厅</h1>
      </UpdateGuard>,
    );
    await advance(3_000);
    expect(updateDialog()).toHaveAccessibleName("需要更新客户端");
  });

  it("closes the up-to-date answer of a manual check with 知道了", async () => {
    shellWith({});
    renderGuard();
    await flush();
    const control = screen.getByRole("button", { name: /检查更新/ });
    expect(control).toHaveTextContent("检查更新v0.3.65");
    fireEvent.click(control);
    await flush();
    const dialog = updateDialog()!;
    expect(dialog).toHaveAccessibleName("已是最新版本");
    expect(dialog).toHaveAccessibleDescription("当前版本 v0.3.65，已经是最新版本。");
    fireEvent.click(within(dialog).getByRole("button", { name: "知道了" }));
    await flush();
    expect(updateDialog()).toBeNull();
  });
});

describe("update guard outside the shell", () => {
  it("shows the page at once and no update control", async () => {
    render(
      <UpdateGuard blocked={false}>
        <h1>服务大厅</h1>
        <UpdateControl />
      </UpdateGuard>,
    );
    expect(screen.getByRole("heading", { name: "服务大厅" })).toBeInTheDocument();
    await flush();
    expect(screen.queryByRole("button")).toBeNull();
    expect(updateDialog()).toBeNull();
  });
});
