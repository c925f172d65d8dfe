import type { Workspace } from "./context";

export const RECOVERY_KEY = "orvex:workspace-recovery";
export const RECOVERY_NOTICE =
  "当前打手登录或资格已失效，已退出打手端。请在用户端重新登录；若打手身份已注销，再次入驻需要重新申请。未保存的打手页面填写已结束，已提交操作请以业务记录为准。";

export const NOT_ALLOWED = "当前账号不能使用客户端，请使用管理后台。";
export const CHECK_TIMEOUT = "连接超时，暂时无法确认账号身份。请重新连接。";
export const CHECK_FAILED = "暂时无法确认账号身份，请检查网络和设备时间后重试。";
export const SWITCH_UNCONFIRMED = "暂时无法确认切换结果，请重新连接。";
export const SWITCH_TIMEOUT = "切换暂未完成，请重新连接以确认当前身份。";
export const SWITCH_TIMEOUT_CODE = "WORKSPACE_SWITCH_TIMEOUT";

export const IDENTITY_CHECK_INTERVAL_MS = 5_000;
export const SWITCH_GUARD_MS = 30_000;
export const SESSION_DEADLINE_MS = 12_000;

export const WORKSPACE_NAMES: Record<Workspace, string> = { user: "用户端", worker: "打手端" };

export function openingMessage(workspace: Workspace): string {
  return `正在打开${WORKSPACE_NAMES[workspace]}…`;
}

export function switchingMessage(workspace: Workspace): string {
  return `正在切换到${WORKSPACE_NAMES[workspace]}…`;
}

/** Failure of an identities answer that the client may not use at all. */
export class NotAllowedError extends Error {
  override name = "NotAllowedError";
  constructor() {
    super(NOT_ALLOWED);
  }
}

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : undefined;
}

export function errorCode(error: unknown): string {
  if ((error as { name?: unknown } | null)?.name === "TimeoutError") return "SESSION_TIMEOUT";
  const status = statusOf(error);
  return status !== undefined ? `SESSION_HTTP_${status}` : "SESSION_CONNECTION";
}

export function checkFailureText(error: unknown): string {
  if (error instanceof NotAllowedError) return NOT_ALLOWED;
  return (error as { name?: unknown } | null)?.name === "TimeoutError" ? CHECK_TIMEOUT : CHECK_FAILED;
}

export { statusOf };
