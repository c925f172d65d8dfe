import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isNewerVersion, REMIND_KEY_PREFIX, UpdateManager, type UpdateManagerOptions, type UpdateShell } from "..";
import {
  CHECK_FAILED, failureMessage, INSTALL_FAILED, INSTALL_FAILED_MANDATORY, SIGNATURE_FAILED, TLS_FAILED, VERSION_UNREADABLE,
} from "../messages";
import { deferred, record } from "./fakeShell";

function fakeUpdater(overrides: Partial<UpdateShell> = {}) {
  return {
    check: vi.fn<UpdateShell["check"]>(overrides.check ?? (async () => null)),
    download: vi.fn<UpdateShell["download"]>(overrides.download ?? (async () => 99)),
    install: vi.fn<UpdateShell["install"]>(overrides.install ?? (() => new Promise(() => {}))),
    close: vi.fn<UpdateShell["close"]>(overrides.close ?? (async () => null)),
  };
}

let proceed = true;
function makeManager(shell: UpdateShell, options: Partial<UpdateManagerOptions> = {}) {
  return new UpdateManager({
    mandatory: true,
    storage: sessionStorage,
    now: () => Date.now(),
    canProceed: () => proceed,
    desktopTest: async () => true,
    versionQuery: async () => "0.3.65",
    shell,
    ...options,
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  proceed = true;
});
afterEach(() => {
  vi.useRealTimers();
});

describe("version comparison", () => {
  it.each([
    ["0.3.66", "0.3.65", true],
    ["0.4.0", "0.3.65", true],
    ["1.0.0", "0.99.99", true],
    ["0.3.65", "0.3.65", false],
    ["0.3.64", "0.3.65", false],
    ["0.4.0-beta", "0.3.65", false],
    ["0.4.0+build", "0.3.65", false],
    ["v0.4.0", "0.3.65", false],
    ["0.4", "0.3.65", false],
    ["0.3.100", "0.3.99", true],
  ])("%s over %s is newer: %s", (offered, current, newer) => {
    expect(isNewerVersion(offered, current)).toBe(newer);
  });
});

describe("failure messages", () => {
  it.each([
    ["minisign signature does not verify", "install", true, SIGNATURE_FAILED],
    ["Signed Version mismatch", "check", true, SIGNATURE_FAILED],
    ["installer VERIFICATION failed", "install", false, SIGNATURE_FAILED],
    ["TLS handshake failed: certificate not trusted", "check", true, TLS_FAILED],
    ["SSL connect error", "install", false, TLS_FAILED],
    ["连接超时，请重新连接", "check", true, CHECK_FAILED],
    ["HTTP 404", "install", true, INSTALL_FAILED_MANDATORY],
    ["HTTP 404", "install", false, INSTALL_FAILED],
  ] as const)("%s during %s (mandatory %s)", (text, phase, mandatory, message) => {
    expect(failureMessage(new Error(text), phase, mandatory)).toBe(message);
    expect(failureMessage(text, phase, mandatory)).toBe(message);
  });
});

describe("update manager", () => {
  it("offers 0.4.0-beta as not newer: current, its record released, the gate open", async () => {
    const shell = fakeUpdater({ check: vi.fn(async () => record("0.4.0-beta", 5)) });
    const manager = makeManager(shell);
    expect(await manager.initialize()).toBe(true);
    await manager.check(false);
    expect(manager.snapshot()).toMatchObject({ status: "current", offer: null, startupReady: true, open: false });
    expect(shell.close).toHaveBeenCalledWith(5);
  });

  it("gives the start-up check 5 s, then opens the gate without a dialog and releases the late answer", async () => {
    const late = deferred<unknown>();
    const shell = fakeUpdater({ check: vi.fn(() => late.promise) });
    const manager = makeManager(shell);
    await manager.initialize();
    const checking = manager.check(false);
    expect(manager.snapshot()).toMatchObject({ status: "checking", open: true, startupReady: false });
    await vi.advanceTimersByTimeAsync(4_999);
    expect(shell.check).toHaveBeenCalledWith(5_000);
    expect(manager.snapshot().status).toBe("checking");
    await vi.advanceTimersByTimeAsync(1);
    await checking;
    expect(manager.snapshot()).toMatchObject({ status: "error", error: CHECK_FAILED, startupReady: true, open: false });
    late.resolve(record("0.3.66", 11));
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.close).toHaveBeenCalledWith(11);
    expect(manager.snapshot().status).toBe("error");
  });

  it("keeps the gate shut and the dialog open when the start-up check finds a release", async () => {
    const shell = fakeUpdater({ check: vi.fn(async () => record("0.3.66", 3, "")) });
    const manager = makeManager(shell);
    await manager.initialize();
    await manager.check(false);
    expect(manager.snapshot()).toMatchObject({
      status: "available", required: true, open: true, startupReady: false,
      offer: { version: "0.3.66", notes: "优化体验并修复已知问题。", date: "2026-12-01T08:00:00Z" },
    });
    manager.dismiss();
    expect(manager.snapshot().open).toBe(true);
  });

  it("releases the answer of a check that was overtaken by dispose", async () => {
    const answer = deferred<unknown>();
    const shell = fakeUpdater({ check: vi.fn(() => answer.promise) });
    const manager = makeManager(shell);
    await manager.initialize();
    const checking = manager.check(false);
    manager.dispose();
    answer.resolve(record("0.3.66", 21));
    await checking;
    expect(shell.close).toHaveBeenCalledWith(21);
    expect(manager.snapshot().status).toBe("checking");
  });

  it("counts an unreadable version as a failed start-up: message, gate open", async () => {
    for (const versionQuery of [async () => { throw new Error("bridge down"); }, async () => undefined]) {
      const manager = makeManager(fakeUpdater(), { versionQuery });
      expect(await manager.initialize()).toBe(false);
      expect(manager.snapshot()).toMatchObject({ desktop: true, status: "error", error: VERSION_UNREADABLE, startupReady: true, open: false });
    }
  });

  it("outside a desktop shell opens the gate and stays out of the way", async () => {
    const shell = fakeUpdater();
    const manager = makeManager(shell, { mandatory: false, desktopTest: async () => false });
    expect(await manager.initialize()).toBe(false);
    await manager.check(true);
    expect(manager.snapshot()).toMatchObject({ desktop: false, startupReady: true, status: "idle" });
    expect(shell.check).not.toHaveBeenCalled();
  });

  it("does not install while the UI cannot proceed, and waits after a download until it can", async () => {
    const install = vi.fn<UpdateShell["install"]>(() => new Promise(() => {}));
    const shell = fakeUpdater({ check: vi.fn(async () => null), install });
    const manager = makeManager(shell);
    await manager.initialize();
    await manager.check(false);
    shell.check.mockResolvedValueOnce(record("0.3.66", 4));
    await manager.check(true);
    expect(manager.snapshot()).toMatchObject({ status: "available", open: true });

    proceed = false;
    await manager.install();
    expect(manager.snapshot()).toMatchObject({ status: "available", error: "请先完成或取消当前业务操作，再安装更新。" });
    expect(shell.download).not.toHaveBeenCalled();

    // Ready to proceed at the start, busy again by the time the download is verified.
    proceed = true;
    shell.download.mockImplementationOnce(async () => {
      proceed = false;
      return 40;
    });
    await manager.install();
    expect(manager.snapshot()).toMatchObject({ status: "ready", error: "更新包已下载并通过校验，请先完成当前操作，再点击安装并重启。" });

    proceed = true;
    void manager.install();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.download).toHaveBeenCalledTimes(1);
    expect(install).toHaveBeenCalledWith(4, 40);
    expect(manager.snapshot().status).toBe("installing");
  });

  it("keeps the pending update after a failed download, and a retry releases it", async () => {
    const shell = fakeUpdater({
      check: vi.fn(async () => record("0.3.66", 8)),
      download: vi.fn(async () => {
        throw "the installer's minisign signature does not verify";
      }),
    });
    const manager = makeManager(shell);
    await manager.initialize();
    await manager.check(false);
    await manager.install();
    expect(manager.snapshot()).toMatchObject({ status: "error", error: SIGNATURE_FAILED, open: true, required: true });
    expect(shell.close).not.toHaveBeenCalled();
    await manager.retry();
    expect(shell.close).toHaveBeenCalledWith(8);
    expect(manager.snapshot().status).toBe("available");
  });

  it("outside the Windows shell, remind-later holds an offer back for an hour", async () => {
    let now = 1_000_000;
    const shell = fakeUpdater({ check: vi.fn(async () => record("0.3.70", 2)) });
    const manager = makeManager(shell, { mandatory: false, now: () => now });
    await manager.initialize();
    await manager.check(false);
    expect(manager.snapshot()).toMatchObject({ status: "available", open: true, required: false, startupReady: true });
    manager.dismiss();
    expect(manager.snapshot().open).toBe(false);
    expect(sessionStorage.getItem(`${REMIND_KEY_PREFIX}0.3.70`)).toBe(String(now + 3_600_000));
    now += 3_599_000;
    manager.present();
    expect(manager.snapshot().open).toBe(false);
    now += 2_000;
    manager.present();
    expect(manager.snapshot().open).toBe(true);
  });

  it("obeys a required update only in the Windows shell", async () => {
    const shell = fakeUpdater();
    const relaxed = makeManager(shell, { mandatory: false });
    await relaxed.initialize();
    relaxed.requireUpdate();
    expect(relaxed.snapshot().required).toBe(false);
    expect(shell.check).not.toHaveBeenCalled();
  });
});
