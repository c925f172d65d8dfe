// The account forms' rules, kept apart from the dialogs so they can be read and tested alone.

export const SERVERS = ["PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"] as const;
const USERNAME = /^[A-Za-z0-9_.@-]{3,40}$/;
const UID = /^[A-Za-z0-9_-]{1,40}$/;
const PHONE = /^(?:\+86)?1[3-9]\d{9}$/;

export const CREDENTIAL_TEXT = {
  mismatch: "两次输入的密码不一致，请重新确认。",
  saved: "账号和密码已保存，下次可用新账号密码登录。",
  rememberedStale: "本机记住的密码可能未更新。",
  unconfirmed: "保存结果暂未确认。请先关闭窗口查看登录账号，再尝试用新密码登录。",
  needPhone: "绑定手机号后，即可设置或修改登录账号和密码。",
} as const;

/** An account made by SMS alone has no login name of its own yet. */
export function isSmsOnly(account: { id?: unknown; username?: unknown }): boolean {
  return typeof account.username === "string" && account.username === `mobile-${String(account.id)}`;
}

export interface CredentialInput {
  username: string;
  password: string;
  confirm: string;
}

/** Field problems of the credentials form, by field name. */
export function credentialProblems(input: CredentialInput): Record<string, string> {
  const problems: Record<string, string> = {};
  if (!USERNAME.test(input.username.trim())) problems.username = "登录账号需为 3 至 40 位字母、数字或 _ . @ -";
  if (input.password.length < 8 || input.password.length > 256) problems.password = "密码需为 8 至 256 位";
  if (input.confirm.length < 8 || input.confirm.length > 256) problems.confirm = "密码需为 8 至 256 位";
  else if (!problems.password && input.password !== input.confirm) problems.confirm = CREDENTIAL_TEXT.mismatch;
  return problems;
}

export function usernameHelp(numberDigits: unknown): string {
  return typeof numberDigits === "number"
    ? `当前会员可选 ${numberDigits} 位纯数字靓号作为登录账号，也可使用普通账号。`
    : "4 至 6 位纯数字账号为会员靓号，开通后可在个人中心设置。";
}

/** A number the new-phone code may be requested for. */
export function phoneRequestable(phone: string): boolean {
  return PHONE.test(phone.trim());
}

/** Whether the phone form may be sent: the new number's proof, and the old one's when a phone is bound. */
export function phoneReady(state: { loaded: boolean; bound: boolean; newProof: unknown; oldProof: unknown }): boolean {
  return state.loaded && state.newProof !== null && (!state.bound || state.oldProof !== null);
}

export interface GameProfileInput {
  nick: string;
  uid: string;
  server: string;
}

export function gameProfileProblems(input: GameProfileInput): Record<string, string> {
  const problems: Record<string, string> = {};
  const nick = input.nick.trim();
  if (!nick) problems.nick = "请填写角色昵称";
  else if ([...nick].length > 40) problems.nick = "角色昵称最多 40 个字";
  if (!UID.test(input.uid.trim())) problems.uid = "角色 UID 需为 1 至 40 位字母、数字、_ 或 -";
  if (!(SERVERS as readonly string[]).includes(input.server)) problems.server = "请选择角色区服";
  return problems;
}

export interface GameProfile {
  id: string;
  nick: string;
  uid: string;
  server: string;
  isDefault: boolean;
}

/** The saved list as the service answers it; anything of another shape is left out. */
export function readGameProfiles(value: unknown): GameProfile[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item) => {
    if (typeof item !== "object" || item === null) return [];
    const p = item as Record<string, unknown>;
    if (typeof p.id !== "string" || typeof p.nick !== "string" || typeof p.uid !== "string" || typeof p.server !== "string") return [];
    return [{ id: p.id, nick: p.nick, uid: p.uid, server: p.server, isDefault: p.isDefault === true }];
  });
}
