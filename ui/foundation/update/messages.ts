// Texts of the update guard, dialog and control, and how a failure is put into words.

export const VERSION_UNREADABLE = "暂时无法读取软件版本，请重试。";
export const NO_NEWER_RELEASE = "暂时没有读取到可安装的新版本，请重试。";
export const INSTALL_BLOCKED = "请先完成或取消当前业务操作，再安装更新。";
export const DOWNLOADED_WAITING = "更新包已下载并通过校验，请先完成当前操作，再点击安装并重启。";
export const SIGNATURE_FAILED = "更新包校验未通过，本次不会安装。请重新检查更新。";
export const TLS_FAILED = "暂时无法建立安全连接，请检查网络或稍后重试。";
export const CHECK_FAILED = "暂时无法检查更新，请检查网络后重试。";
export const INSTALL_FAILED_MANDATORY = "更新未完成，请检查网络后重试。";
export const INSTALL_FAILED = "更新未完成，当前版本仍可继续使用。请检查网络后重试。";
export const CHECKING_VERSION = "正在检查客户端版本…";
export const DEFAULT_NOTES = "优化体验并修复已知问题。";

const SIGNATURE_WORDS = ["signature", "minisign", "signed version", "verification"];
const TLS_WORDS = ["certificate", "tls", "ssl"];

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** The user-facing message for a failed check or installation. */
export function failureMessage(error: unknown, phase: "check" | "install", mandatory: boolean): string {
  const text = failureText(error).toLowerCase();
  if (SIGNATURE_WORDS.some((word) => text.includes(word))) return SIGNATURE_FAILED;
  if (TLS_WORDS.some((word) => text.includes(word))) return TLS_FAILED;
  if (phase === "check") return CHECK_FAILED;
  return mandatory ? INSTALL_FAILED_MANDATORY : INSTALL_FAILED;
}

const PLAIN_VERSION = /^(\d+)\.(\d+)\.(\d+)$/;

/** True when `offered` is three plain numbers above `current`; anything else is not newer. */
export function isNewerVersion(offered: string, current: string): boolean {
  const a = PLAIN_VERSION.exec(offered);
  const b = PLAIN_VERSION.exec(current);
  if (!a || !b) return false;
  for (let i = 1; i <= 3; i += 1) {
    const x = BigInt(a[i]);
    const y = BigInt(b[i]);
    if (x !== y) return x > y;
  }
  return false;
}
