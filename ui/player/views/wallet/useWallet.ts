import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest, onUiEvent, raiseUiEvent, UI_EVENTS } from "../../../foundation/api";
import { loadErrorText } from "../../../foundation/feature-data";
import type { Attempt } from "../../../foundation/payment";
import { entriesOf, tiersOf, type Tier, type WalletEntry } from "./rules";

export interface WalletState {
  balanceCents: number;
  principalCents: number;
  bonusCents: number;
  tiers: Tier[];
  entries: WalletEntry[];
  nextCursor: string | null;
  pending: Attempt | null;
}

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The wallet and the open recharge attempt, read together; paused while `paused`. */
export function useWallet(accountId: string, paused: boolean) {
  const [wallet, setWallet] = useState<WalletState | null>(null);
  const [error, setError] = useState("");
  const [moreError, setMoreError] = useState("");
  const [loadingMore, setLoadingMore] = useState(false);
  const generation = useRef(0);

  const read = useCallback(async () => {
    const mine = ++generation.current;
    setError("");
    try {
      const [answer, open] = await Promise.all([
        apiRequest<Record<string, unknown>>("/api/wallet"),
        apiRequest<unknown[]>(`/api/channels/pending?kind=recharge&target=${encodeURIComponent(accountId)}`),
      ]);
      if (mine !== generation.current) return;
      const first = Array.isArray(open) ? (open.find((a) => typeof a === "object" && a !== null && (a as Attempt).state === "pending") as Attempt | undefined) : undefined;
      setWallet({
        balanceCents: num(answer.balanceCents),
        principalCents: num(answer.principalCents),
        bonusCents: num(answer.bonusCents),
        tiers: tiersOf(answer.tiers),
        entries: entriesOf(answer.entries),
        nextCursor: typeof answer.nextCursor === "string" ? answer.nextCursor : null,
        pending: first ?? null,
      });
      raiseUiEvent(UI_EVENTS.walletChanged);
    } catch (failure) {
      if (mine === generation.current) setError(loadErrorText(failure));
    }
  }, [accountId]);

  useEffect(() => {
    if (paused) return;
    void read();
    return () => {
      generation.current += 1;
    };
  }, [paused, read]);

  const more = useCallback(async () => {
    if (!wallet?.nextCursor || loadingMore) return;
    setLoadingMore(true);
    setMoreError("");
    const mine = generation.current;
    try {
      const answer = await apiRequest<Record<string, unknown>>(`/api/wallet?before=${encodeURIComponent(wallet.nextCursor)}`);
      if (mine !== generation.current) return;
      setWallet((current) =>
        current && {
          ...current,
          entries: [...current.entries, ...entriesOf(answer.entries)],
          nextCursor: typeof answer.nextCursor === "string" ? answer.nextCursor : null,
        },
      );
    } catch (failure) {
      if (mine === generation.current) setMoreError(loadErrorText(failure));
    } finally {
      setLoadingMore(false);
    }
  }, [wallet?.nextCursor, loadingMore]);

  return { wallet, error, read, more, moreError, loadingMore };
}

/** The balance for the blocks that show it: read on mount, on "orvex:wallet-changed" and on focus. */
export function useBalance() {
  const [balance, setBalance] = useState<number | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let current = true;
    let seq = 0;
    const read = () => {
      const mine = ++seq;
      apiRequest<{ balanceCents?: unknown }>("/api/wallet/balance").then(
        (answer) => {
          if (!current || mine !== seq) return;
          if (typeof answer.balanceCents === "number") {
            setBalance(answer.balanceCents);
            setFailed(false);
          } else setFailed(true);
        },
        () => {
          if (current && mine === seq) setFailed(true);
        },
      );
    };
    read();
    const off = onUiEvent(UI_EVENTS.walletChanged, read);
    window.addEventListener("focus", read);
    return () => {
      current = false;
      off();
      window.removeEventListener("focus", read);
    };
  }, []);
  return { balance, failed };
}
