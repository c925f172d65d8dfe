// What the workbench computes from the workspace data; pure, so the figures can be tested alone.
import { roster, type CrewEntry } from "../pool/rules";

type Row = Record<string, unknown>;

const rows = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((entry): entry is Row => typeof entry === "object" && entry !== null && !Array.isArray(entry)) : []);

export const CURRENT_ORDER = ["服务中", "待补充凭证", "待验收", "已接单", "待接单", "待打手确认", "售后中", "退款处理中", "退款失败"];
const RUNNING = new Set(["服务中", "已接单", "待补充凭证"]);
const DAY_MS = 86_400_000;
const RECENT_REVIEW_MS = 2_592_000_000;

// The crew rule is the pool's: one reading of an order's seats for the whole workspace.
export { roster, type CrewEntry };

export function myStatus(order: Row, actor: string): CrewEntry["status"] | null {
  return roster(order).find((entry) => entry.name === actor)?.status ?? null;
}

export interface WorkbenchOrders {
  accepted: Row[];
  current: Row | null;
  pending: Row[];
  running: number;
  awaitingAcceptance: number;
}

export function workbenchOrders(orders: readonly Row[], actor: string): WorkbenchOrders {
  const accepted = orders.filter((order) => myStatus(order, actor) === "accepted");
  const invited = orders.filter((order) => myStatus(order, actor) === "invited");
  const status = CURRENT_ORDER.find((name) => accepted.some((order) => order.status === name));
  return {
    accepted,
    current: status ? accepted.find((order) => order.status === status) ?? null : null,
    pending: [...invited, ...accepted.filter((order) => CURRENT_ORDER.includes(String(order.status)))],
    running: accepted.filter((order) => RUNNING.has(String(order.status))).length,
    awaitingAcceptance: accepted.filter((order) => order.status === "待验收").length,
  };
}

const shanghaiDate = new Intl.DateTimeFormat("en-CA", { timeZone: "Asia/Shanghai", year: "numeric", month: "2-digit", day: "2-digit" });

/** "YYYY-MM-DD" of a moment in Beijing time, whatever zone the device runs in. */
export function beijingDate(ms: number): string {
  return shanghaiDate.format(new Date(ms));
}

export interface DayCount {
  date: string;
  count: number;
}

const completedRecords = (performance: Row | null): Row[] =>
  rows(performance?.records).filter((record) => record.warranty !== true && record.outcome === "已完成" && typeof record.confirmedAt === "string" && record.confirmedAt);

/** Completions per Beijing day over the last seven days, today last. */
export function sevenDaySeries(performance: Row | null, nowMs: number): DayCount[] {
  const days = Array.from({ length: 7 }, (_, index) => beijingDate(nowMs - (6 - index) * DAY_MS));
  const counts = new Map(days.map((day) => [day, 0]));
  for (const record of completedRecords(performance)) {
    const at = Date.parse(String(record.confirmedAt));
    if (!Number.isFinite(at)) continue;
    const day = beijingDate(at);
    if (counts.has(day)) counts.set(day, counts.get(day)! + 1);
  }
  return days.map((date) => ({ date, count: counts.get(date)! }));
}

/** Bar height in pixels: at least 3, the highest day 80. */
export function barHeight(count: number, highest: number): number {
  return Math.max(3, highest > 0 ? Math.round((80 * count) / highest) : 0);
}

export function goodRate(reviews: unknown, nowMs: number): { text: string; detail: string } {
  const recent = rows(reviews).filter((review) => {
    const at = Date.parse(String(review.time ?? ""));
    return Number.isFinite(at) && nowMs - at <= RECENT_REVIEW_MS;
  });
  if (recent.length === 0) return { text: "—", detail: "暂无客户评价" };
  const good = recent.filter((review) => Number(review.score) >= 4).length;
  return { text: `${((good / recent.length) * 100).toFixed(1)}%`, detail: `共 ${recent.length} 条个人评价` };
}

export interface RecordFigures {
  taken: string;
  response: string;
  completion: string;
}

export function recordFigures(performance: Row | null): RecordFigures {
  const all = rows(performance?.records).filter((record) => record.warranty !== true);
  const waits = all
    .map((record) => Date.parse(String(record.acceptedAt ?? "")) - Date.parse(String(record.invitedAt ?? "")))
    .filter((wait) => Number.isFinite(wait))
    .map((wait) => Math.max(0, wait));
  const closed = Number(performance?.closed);
  const completed = Number(performance?.completed);
  return {
    taken: `${all.length} 次`,
    response: waits.length ? `${Math.round(waits.reduce((sum, wait) => sum + wait, 0) / waits.length / 1000)} 秒` : "尚无已响应邀请",
    completion: closed > 0 && Number.isFinite(completed) ? `${((completed / closed) * 100).toFixed(1)}%` : "暂无已结束记录",
  };
}

/** The chart's accessible text: every day's count, readable without hovering. */
export function seriesLabel(series: readonly DayCount[]): string {
  return series.map((day) => `${day.date} 完成 ${day.count} 单`).join("，");
}

const LEVELS: Readonly<Record<string, string>> = { S: "不朽", "S级": "不朽", A: "界主", "A级": "界主", B: "域主", "B级": "域主" };
export function levelName(level: unknown): string {
  const text = typeof level === "string" ? level : "";
  return LEVELS[text] ?? text;
}

export function centsText(value: unknown): string {
  return typeof value === "number" && Number.isInteger(value) ? `¥ ${(value / 100).toFixed(2)}` : "—";
}
