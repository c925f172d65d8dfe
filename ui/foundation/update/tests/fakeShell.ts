import { vi } from "vitest";
import { resetClientVersionForTests } from "../../api/shell";

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export type Handler = (args: Record<string, unknown>) => unknown;

/**
 * Installs a stand-in for the shell's bridge (`window.orvexShell`) and a Windows user agent.
 * Each command answers through its handler (a value, a promise, or a thrown string the way
 * the shell rejects); unknown commands reject.
 */
export function installFakeShell(handlers: Record<string, Handler>, { windows = true } = {}) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = handlers[command];
    if (!handler) throw "未知的客户端命令";
    return handler(args);
  });
  window.orvexShell = { invoke };
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(
    windows ? "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15" : "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
  );
  resetClientVersionForTests();
  return {
    calls,
    invoke,
    closed: () => calls.filter((call) => call.command === "resource_close").map((call) => call.args.handle),
    count: (command: string) => calls.filter((call) => call.command === command).length,
    remove: () => {
      delete window.orvexShell;
      resetClientVersionForTests();
    },
  };
}

export function record(version: string, handle = 7, body: string | null = "修复若干问题") {
  return { handle, currentVersion: "0.3.65", version, date: "2026-12-01T08:00:00Z", body, rawJson: { version } };
}
