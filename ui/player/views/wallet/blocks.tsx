import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest, onUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Button } from "../../../foundation/components";
import { loadErrorText } from "../../../foundation/feature-data";
import { useFrameActions } from "../../../foundation/frame";
import { moneyText, progressText, type SpendingProgress } from "./rules";
import { useBalance } from "./useWallet";
import "./wallet.css";

// Standalone blocks for the profile page: the balance (with the way into the wallet dialog)
// and the cumulative spending with the membership progress.

export function BalanceBlock() {
  const { open } = useFrameActions();
  const { balance, failed } = useBalance();
  return (
    <section className="wallet-block" aria-labelledby="wallet-block-balance">
      <h3 id="wallet-block-balance">账户余额</h3>
      <p className="wallet-block__hint">可用于支付服务订单</p>
      <p className="wallet-block__value">{balance !== null ? moneyText(balance) : failed ? "暂未读取" : "读取中…"}</p>
      <Button onClick={() => open("buyer-wallet")}>充值和明细</Button>
    </section>
  );
}

const SPENDING_TIMEOUT_MS = 12_000;

function progressOf(value: unknown): SpendingProgress | null {
  if (typeof value !== "object" || value === null) return null;
  const p = value as Record<string, unknown>;
  const level = typeof p.level === "number" && p.level > 0 ? p.level : null;
  const nextLevel = typeof p.nextLevel === "number" && p.nextLevel > 0 ? p.nextLevel : null;
  return { level, nextLevel, remainingCents: typeof p.remainingCents === "number" ? p.remainingCents : 0 };
}

export function SpendingBlock() {
  const [state, setState] = useState<{ total: number; progress: SpendingProgress | null } | null>(null);
  const [error, setError] = useState("");
  const seq = useRef(0);
  const read = useCallback(async () => {
    const mine = ++seq.current;
    setError("");
    try {
      const answer = await apiRequest<{ totalCents?: unknown; membershipProgress?: unknown }>("/api/profiles/spending", { timeoutMs: SPENDING_TIMEOUT_MS });
      if (mine !== seq.current) return;
      if (typeof answer.totalCents !== "number" || !Number.isSafeInteger(answer.totalCents)) {
        setState(null);
        setError("消费金额暂时无法读取");
        return;
      }
      setState({ total: answer.totalCents, progress: progressOf(answer.membershipProgress) });
    } catch (failure) {
      if (mine === seq.current) setError(loadErrorText(failure));
    }
  }, []);
  useEffect(() => {
    void read();
    const off = onUiEvent(UI_EVENTS.refresh, () => void read());
    return () => {
      seq.current += 1;
      off();
    };
  }, [read]);
  return (
    <section className="wallet-block" aria-labelledby="wallet-block-spending">
      <h3 id="wallet-block-spending">累计消费</h3>
      <p className="wallet-block__hint">订单、打赏和会员实付，已扣除退款</p>
      {state ? (
        <>
          <p className="wallet-block__value">{moneyText(state.total)}</p>
          {state.progress ? <p className="wallet-block__progress">{progressText(state.progress)}</p> : null}
        </>
      ) : error ? (
        <>
          <p className="wallet-block__value">读取失败</p>
          <p role="alert">{error}</p>
          <Button onClick={() => void read()}>重试</Button>
        </>
      ) : (
        <p className="wallet-block__value">读取中…</p>
      )}
    </section>
  );
}
