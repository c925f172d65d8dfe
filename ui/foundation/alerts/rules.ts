// The pure parts of the order alerts: reading an answer, the dispatch tracker, the texts.

export interface AlertItem {
  id: string;
  eventKey?: string;
}

export interface GiftAlert {
  id: string;
  body: string;
}

export interface AlertsAnswer {
  items: AlertItem[];
  workerIdentityEpoch: number;
  giftAlerts: GiftAlert[] | null;
}

export class InvalidAlertsAnswer extends Error {
  constructor() {
    super("派单提醒的应答无法读取");
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** The answer as the provider uses it; throws for one that must count as a failed poll. */
export function readAlertsAnswer(value: unknown): AlertsAnswer {
  if (!isRecord(value) || !Array.isArray(value.items) || !Number.isInteger(value.workerIdentityEpoch)) throw new InvalidAlertsAnswer();
  const items = value.items.map((item) => {
    if (!isRecord(item) || typeof item.id !== "string" || item.id === "") throw new InvalidAlertsAnswer();
    return typeof item.eventKey === "string" ? { id: item.id, eventKey: item.eventKey } : { id: item.id };
  });
  const gifts = Array.isArray(value.giftAlerts)
    ? value.giftAlerts.filter(isRecord).filter((gift) => gift.id !== undefined && gift.id !== null && gift.id !== "").map((gift) => ({ id: String(gift.id), body: String(gift.body ?? "") }))
    : null;
  return { items, workerIdentityEpoch: value.workerIdentityEpoch as number, giftAlerts: gifts };
}

export const itemKey = (item: AlertItem): string => (item.eventKey ? item.eventKey : item.id);

/** What dispatches a window has seen: the first answer of an epoch only primes. */
export class DispatchTracker {
  private primed = false;
  private epoch: number | null = null;
  private readonly seen = new Set<string>();

  /** The number of new dispatches in this answer. */
  observe(answer: AlertsAnswer): number {
    if (answer.workerIdentityEpoch !== this.epoch) {
      this.epoch = answer.workerIdentityEpoch;
      this.seen.clear();
      this.primed = false;
    }
    let fresh = 0;
    for (const item of answer.items) {
      const key = itemKey(item);
      if (this.seen.has(key)) continue;
      this.seen.add(key);
      if (this.primed) fresh += 1;
    }
    this.primed = true;
    return fresh;
  }
}

export function alertText(dispatches: number, gifts: readonly GiftAlert[]): string {
  const sentences: string[] = [];
  if (dispatches > 0) sentences.push(`收到${dispatches > 1 ? `${dispatches}笔` : ""}新派单，请到打手端接单大厅查看。`);
  if (gifts.length === 1) sentences.push(`收到礼物：${gifts[0].body}`);
  else if (gifts.length > 1) sentences.push(`收到 ${gifts.length} 笔礼物，可在打手消息中心查看。`);
  return sentences.join(" ");
}

export type SoundKind = "dispatch" | "gift";
export type SoundState = "ready" | "blocked" | "error";

export const IDENTITY_CHANGED = "当前打手身份已变更，派单提醒已暂停";
export const CONNECTION_BROKEN = "派单提醒连接中断，正在重连";

export function soundLabel(connectionError: string, sound: SoundState, last: SoundKind): string {
  if (connectionError) return connectionError;
  if (sound === "blocked") return last === "gift" ? "点击开启收礼提示音" : "点击开启派单提示音";
  if (sound === "error") return "提示音加载失败，点击重试";
  return "派单提示音 · 试听";
}

export function playedText(preview: boolean, kind: SoundKind): string {
  if (preview) return "已播放试听提示音";
  return kind === "gift" ? "已播放收礼提示音" : "已播放新派单提示音";
}
