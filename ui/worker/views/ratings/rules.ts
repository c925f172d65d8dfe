// The ratings view's figures: recent reviews and the worker's own appeals.
export type Row = Record<string, unknown>;

const DAY_MS = 24 * 60 * 60 * 1000;
const APPEAL_KINDS = new Set(["评价申诉", "处罚申诉"]);
const OPEN = new Set(["待处理", "处理中"]);

function timeOf(value: unknown): number {
  if (typeof value !== "string" && typeof value !== "number") return Number.NaN;
  return new Date(value).getTime();
}

/** Reviews dated within the last 30 days and not in the future; hidden ones do not count. */
export function recentReviews(reviews: readonly Row[], now: number): Row[] {
  return reviews.filter((review) => {
    const at = timeOf(review.time);
    return review.hidden !== true && Number.isFinite(at) && at <= now && at >= now - 30 * DAY_MS;
  });
}

export interface RatingSummary {
  score: string;
  scoreDetail: string;
  goodRate: string;
  goodRateDetail: string;
}

export function ratingSummary(reviews: readonly Row[], now: number): RatingSummary {
  const recent = recentReviews(reviews, now);
  const scores = recent.map((review) => Number(review.score)).filter((score) => Number.isFinite(score));
  const mean = scores.length ? scores.reduce((sum, score) => sum + score, 0) / scores.length : null;
  const good = scores.filter((score) => score >= 4).length;
  return {
    score: mean === null ? "—" : `${mean.toFixed(1)} / 5`,
    scoreDetail: `近30天 ${scores.length} 条本人评价`,
    goodRate: scores.length ? `${((good / scores.length) * 100).toFixed(1)}%` : "—",
    goodRateDetail: scores.length ? "近30天 4～5 星评价占比" : "近30天暂无评价",
  };
}

/** Own review and penalty appeals: open ones and handled ones. */
export function appealCounts(requests: readonly Row[], accountId: string): { open: number; handled: number } {
  const own = requests.filter((request) => String(request.actor ?? "") === accountId && APPEAL_KINDS.has(String(request.kind ?? "")));
  const open = own.filter((request) => OPEN.has(String(request.status ?? ""))).length;
  return { open, handled: own.length - open };
}

/** "完单率 …" with completed over closed. */
export function completionText(completed: unknown, closed: unknown): string {
  const done = typeof completed === "number" ? completed : 0;
  const ended = typeof closed === "number" ? closed : 0;
  const rate = ended > 0 ? `${((done / ended) * 100).toFixed(1)}%` : "暂无已结束记录";
  return `完单率 ${rate} · 验收完成 ${done} / 已结束接单 ${ended} 次`;
}
