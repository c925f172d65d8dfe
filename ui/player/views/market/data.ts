import { useFeatureData } from "../../../foundation/feature-data";
import { rowsOf, useFrameAccount, useRecord, type Row } from "../../../foundation/frame";

export const REVIEWS_INTERVAL_MS = 18_000;

/** The public reviews of one service or one worker, kept while a page shows them. */
export function usePublicReviews(kind: "service" | "worker", id: string | undefined) {
  const account = useFrameAccount();
  return useFeatureData<Row[]>({
    role: "user",
    accountId: String(account.id),
    path: id ? `/api/public-reviews?${kind}=${encodeURIComponent(id)}` : null,
    initial: [],
    feature: "reviews",
    read: rowsOf,
    intervalMs: REVIEWS_INTERVAL_MS,
  });
}

/** Whether a worker's name is marked in the account's `favorite` record. */
export function useIsFavorite(name: string): boolean {
  const record = useRecord("favorite");
  return typeof record === "object" && record !== null && (record as Row)[name] === true;
}
