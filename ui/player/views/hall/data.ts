import { useEffect, useMemo } from "react";
import { useFeatureData } from "../../../foundation/feature-data";
import { rowsOf, useFrameAccount, type Row } from "../../../foundation/frame";
import { beijingDay, nextMidnightDelay } from "../market/rules";

export const POPULARITY_INTERVAL_MS = 20_000;
export const SPENDING_INTERVAL_MS = 10_000;

export interface Spending {
  day: string;
  now: number;
  rows: Row[];
}

function readSpending(answer: unknown): Spending {
  const body = (answer && typeof answer === "object" ? answer : {}) as Row;
  const now = Number(body.now);
  return { day: typeof body.day === "string" ? body.day : "", now: Number.isFinite(now) ? now : Date.now(), rows: rowsOf(body.rows) };
}

export function usePopularity() {
  const account = useFrameAccount();
  return useFeatureData<Row[]>({
    role: "user", accountId: String(account.id), path: "/api/rankings/popularity", initial: [], feature: "ranking", read: rowsOf,
    intervalMs: POPULARITY_INTERVAL_MS,
  });
}

/** The daily spending list; it also reloads just after the next Beijing midnight of the service's clock. */
export function useSpending() {
  const account = useFrameAccount();
  const initial = useMemo<Spending>(() => ({ day: beijingDay(Date.now()), now: Date.now(), rows: [] }), []);
  const feed = useFeatureData<Spending>({
    role: "user", accountId: String(account.id), path: "/api/rankings/spending?avatars=true", initial, feature: "ranking",
    read: readSpending, intervalMs: SPENDING_INTERVAL_MS,
  });
  const { refresh, ready } = feed;
  const now = feed.data.now;
  useEffect(() => {
    if (!ready) return;
    const timer = window.setTimeout(refresh, nextMidnightDelay(now));
    return () => window.clearTimeout(timer);
  }, [ready, now, refresh]);
  return feed;
}
