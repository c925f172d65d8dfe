import { useFeatureData, type FeatureData } from "../../foundation/feature-data";
import { rowsOf, useFrameAccount, type Row } from "../../foundation/frame";

// Feature data of the player workspace. A view that shows one of these calls its hook, so the
// data is polled only while such a view is on screen.

export const PROMOTIONS_PATH = "/api/promotions?includeFirstOrder=true&explainUnavailable=true";
export const BANNERS_INTERVAL_MS = 30_000;

const rowOrNull = (answer: unknown): Row | null => (typeof answer === "object" && answer !== null && !Array.isArray(answer) ? (answer as Row) : null);

function usePlayerFeature<T>(path: string, feature: string, initial: T, read: (answer: unknown) => T, intervalMs?: number): FeatureData<T> {
  const account = useFrameAccount();
  return useFeatureData<T>({ role: "user", accountId: String(account.id), path, initial, feature, read, intervalMs });
}

/** `plan`, `coupons`, `membership` of the promotions answer. */
export const usePromotions = () => usePlayerFeature(PROMOTIONS_PATH, "promotions", null, rowOrNull);
/** `banners` and `revision`. */
export const useBanners = () => usePlayerFeature("/api/banners", "banners", null, rowOrNull, BANNERS_INTERVAL_MS);
/** The gift catalogue and records. */
export const useGiftStore = () => usePlayerFeature("/api/gifts", "gifts", null, rowOrNull);
/** The account's worker applications. */
export const useRecruitment = () => usePlayerFeature("/api/applications", "applications", [] as Row[], rowsOf);
