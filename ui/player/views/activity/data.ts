import { useFeatureData } from "../../../foundation/feature-data";
import { useFrameAccount, type Row } from "../../../foundation/frame";

export const ACTIVITY_CARDS_INTERVAL_MS = 30_000;

const rowOrNull = (answer: unknown): Row | null => (typeof answer === "object" && answer !== null && !Array.isArray(answer) ? (answer as Row) : null);

/** The activity cards (`banners`, `revision`), polled while the activity centre is shown. */
export function useActivityCards() {
  const account = useFrameAccount();
  return useFeatureData<Row | null>({
    role: "user", accountId: String(account.id), path: "/api/activity-cards", initial: null, feature: "activity-cards",
    read: rowOrNull, intervalMs: ACTIVITY_CARDS_INTERVAL_MS,
  });
}
