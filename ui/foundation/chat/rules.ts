// The conversation protocol's pure rules: ids and labels, the order of messages and how a
// fresh answer merges with what is shown and with sends still under way, the inbox counts,
// and when the inbox pops up or plays its sound.

export interface ChatMessage {
  id: number;
  sender: string;
  sender_role: string;
  display_name: string;
  body: string;
  image_name?: string;
  time: string;
  readReceipt?: string;
}

/** A message sent from this page whose answer has not been seen in the list yet. */
export interface PendingMessage {
  /** The local draft id, stable across retries of the same send. */
  draftId: string;
  conversation: string;
  text: string;
  imageName?: string;
  /** The service's id once the send was answered. */
  serverId?: number;
}

export interface InboxThread {
  thread: string;
  count: number;
  latestId: number;
  senderName: string;
}

export const SUPPORT_PREFIX = "support:";
export const SUPPORT_LABEL = "平台客服";
export const IMAGE_TYPES: readonly string[] = ["image/jpeg", "image/png", "image/webp"];
export const MAX_IMAGE_BYTES = 2_097_152;
export const IMAGE_REFUSED = "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片";
export const IMAGE_UNREADABLE = "图片读取失败";
export const IMAGE_FAILED = "图片暂时无法读取";
export const MAX_TEXT = 1000;
export const INBOX_BROKEN = "聊天提醒连接中断，正在重连";

export function supportId(accountId: string | number): string {
  return `${SUPPORT_PREFIX}${String(accountId)}`;
}

export function isSupport(conversation: string): boolean {
  return conversation.startsWith(SUPPORT_PREFIX);
}

export function conversationLabel(conversation: string): string {
  return isSupport(conversation) ? SUPPORT_LABEL : `订单 ${conversation}`;
}

export function conversationPath(conversation: string): string {
  return `/api/conversations/${encodeURIComponent(conversation)}`;
}

/** Null when the file may be attached, else the text to show. */
export function imageProblem(file: { type: string; size: number }): string | null {
  return IMAGE_TYPES.includes(file.type) && file.size <= MAX_IMAGE_BYTES ? null : IMAGE_REFUSED;
}

/** Whether the composer has something to send. */
export function canSend(text: string, hasImage: boolean): boolean {
  return text.trim() !== "" || hasImage;
}

function sameMessage(a: ChatMessage, b: ChatMessage): boolean {
  return (
    a.id === b.id && a.sender === b.sender && a.sender_role === b.sender_role && a.display_name === b.display_name &&
    a.body === b.body && a.image_name === b.image_name && a.time === b.time && a.readReceipt === b.readReceipt
  );
}

/** Reads the service's list: well-formed messages only, oldest first, one per id. */
export function readMessages(answer: unknown): ChatMessage[] {
  if (!Array.isArray(answer)) throw new Error("会话记录格式不正确");
  const byId = new Map<number, ChatMessage>();
  for (const raw of answer) {
    if (!raw || typeof raw !== "object") continue;
    const row = raw as Record<string, unknown>;
    const id = Number(row.id);
    if (!Number.isSafeInteger(id)) continue;
    byId.set(id, {
      id,
      sender: String(row.sender ?? ""),
      sender_role: String(row.sender_role ?? ""),
      display_name: String(row.display_name ?? ""),
      body: typeof row.body === "string" ? row.body : "",
      ...(typeof row.image_name === "string" && row.image_name ? { image_name: row.image_name } : {}),
      time: String(row.time ?? ""),
      ...(typeof row.readReceipt === "string" && row.readReceipt ? { readReceipt: row.readReceipt } : {}),
    });
  }
  return [...byId.values()].sort((a, b) => a.id - b.id);
}

/**
 * The list to show after a fresh answer: the answer is the truth, but messages equal to
 * shown ones keep their objects, and an answer equal to the shown list keeps the list itself.
 */
export function mergeMessages(shown: readonly ChatMessage[], fresh: readonly ChatMessage[]): readonly ChatMessage[] {
  const old = new Map(shown.map((message) => [message.id, message]));
  let changed = shown.length !== fresh.length;
  const merged = fresh.map((message, index) => {
    const before = old.get(message.id);
    if (before && sameMessage(before, message)) {
      if (shown[index] !== before) changed = true;
      return before;
    }
    changed = true;
    return message;
  });
  return changed ? merged : shown;
}

/** Sends of this conversation that the list does not show yet, in the order they were made. */
export function pendingToShow(list: readonly ChatMessage[], pending: readonly PendingMessage[], conversation: string): PendingMessage[] {
  const shownIds = new Set(list.map((message) => message.id));
  return pending.filter((entry) => entry.conversation === conversation && (entry.serverId === undefined || !shownIds.has(entry.serverId)));
}

/** Own message: the viewer's account in the viewer's workspace. */
export function isOwn(message: ChatMessage, accountId: string, role: string): boolean {
  return message.sender === accountId && message.sender_role === role;
}

/** The newest message the worker did not write (by account only), for read marking. */
export function newestFromOthers(list: readonly ChatMessage[], accountId: string): ChatMessage | null {
  for (let index = list.length - 1; index >= 0; index -= 1) if (list[index].sender !== accountId) return list[index];
  return null;
}

/** Reads the inbox answer; an unreadable one counts as a failed poll. */
export function readThreads(answer: unknown): InboxThread[] {
  const threads = (answer as { threads?: unknown } | null)?.threads;
  if (!Array.isArray(threads)) throw new Error("聊天提醒数据格式不正确");
  return threads
    .filter((row): row is Record<string, unknown> => Boolean(row) && typeof row === "object")
    .map((row) => ({
      thread: String(row.thread ?? ""),
      count: Math.max(0, Math.trunc(Number(row.count) || 0)),
      latestId: Math.trunc(Number(row.latestId) || 0),
      senderName: String(row.senderName ?? ""),
    }))
    .filter((row) => row.thread !== "" && row.count > 0);
}

export function inboxTotal(threads: readonly InboxThread[]): number {
  return threads.reduce((sum, thread) => sum + thread.count, 0);
}

/** The bell: unread chats plus unseen notices. */
export function bellCount(threads: readonly InboxThread[], notices: readonly { seen?: unknown }[]): number {
  return inboxTotal(threads) + notices.filter((notice) => notice.seen !== true).length;
}

export interface Observed {
  conversation: string;
  newestId: number;
}

/** The thread the sound and popup speak of: the first one not being looked at. */
export function candidateThread(threads: readonly InboxThread[], observed: Observed | null, attention: boolean): InboxThread | null {
  if (!attention || !observed) return threads[0] ?? null;
  return threads.find((thread) => thread.thread !== observed.conversation) ?? null;
}

export function popupShown(candidate: InboxThread | null, dismissedId: number, view: string): boolean {
  return candidate !== null && candidate.latestId > dismissedId && view !== "notifications";
}

export type SoundStep = "none" | "store" | "play";

/**
 * What a new candidate asks for: nothing when it is not newer than anything this page saw or
 * than the stored heard id; when muted the heard id only moves on; else the sound plays.
 */
export function soundStep(latestId: number, seenInPage: number, heard: number, muted: boolean): SoundStep {
  if (latestId <= seenInPage || latestId <= heard) return "none";
  return muted ? "store" : "play";
}

/** Whether an inbox read should be sent for what the viewer is looking at. */
export function readDue(observed: Observed | null, threads: readonly InboxThread[], acknowledged: ReadonlyMap<string, number>, attention: boolean): boolean {
  if (!observed || !attention || observed.newestId <= 0) return false;
  if (!threads.some((thread) => thread.thread === observed.conversation)) return false;
  return observed.newestId > (acknowledged.get(observed.conversation) ?? 0);
}

/** After a read was acknowledged: the thread goes unless something newer came meanwhile. */
export function afterRead(threads: readonly InboxThread[], conversation: string, through: number): InboxThread[] {
  return threads.filter((thread) => thread.thread !== conversation || thread.latestId > through);
}

export function shanghaiDate(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "";
  return new Intl.DateTimeFormat("zh-CN", { timeZone: "Asia/Shanghai", year: "numeric", month: "long", day: "numeric", weekday: "long" }).format(date);
}

export function shanghaiClock(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "";
  return new Intl.DateTimeFormat("zh-CN", { timeZone: "Asia/Shanghai", hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(date);
}

/** Indexes of messages that need a date line before them. */
export function dateBreaks(list: readonly ChatMessage[]): Set<number> {
  const out = new Set<number>();
  let last = "";
  list.forEach((message, index) => {
    const day = shanghaiDate(message.time);
    if (index === 0 || day !== last) out.add(index);
    last = day;
  });
  return out;
}
