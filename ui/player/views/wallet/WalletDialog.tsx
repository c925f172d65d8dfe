import { useState } from "react";
import { raiseUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Button, Field, formatTime, Notice, TextInput } from "../../../foundation/components";
import { raiseFeatureChange } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions } from "../../../foundation/frame";
import { PaymentPanel, type Attempt } from "../../../foundation/payment";
import {
  AMOUNT_INVALID, ENTRY_KINDS, giftMembershipOf, giftMembershipText, moneyText, parseAmount, previewText, signedText, tierFor,
  type GiftMembership,
} from "./rules";
import { useWallet } from "./useWallet";
import "./wallet.css";

interface Paying {
  cents: number;
  bonusCents: number;
  gift: GiftMembership | null;
  attempt: Attempt | null;
}

/** Body of the overlay `buyer-wallet`: balance, recharge with its bonus tiers, and the history. */
export default function WalletDialog() {
  const account = useFrameAccount();
  const { close } = useFrameActions();
  const [paying, setPaying] = useState<Paying | null>(null);
  const [amount, setAmount] = useState("");
  const [touched, setTouched] = useState(false);
  const [result, setResult] = useState("");
  const { wallet, error, read, more, moreError, loadingMore } = useWallet(String(account.id), paying !== null);

  if (paying) {
    const fields = { amountCents: paying.cents, expectedBonusCents: paying.bonusCents, expectedGiftMembership: paying.gift };
    return (
      <PaymentPanel
        kind="recharge"
        target={String(account.id)}
        fields={fields}
        price={paying.cents / 100}
        title="充值付款金额"
        attempt={paying.attempt}
        onClose={() => setPaying(null)}
        onRetry={() => setPaying({ ...paying, attempt: null })}
        note={(attempt) => {
          const cents = typeof attempt?.amountCents === "number" ? attempt.amountCents : paying.cents;
          const bonus = typeof attempt?.bonusCents === "number" ? attempt.bonusCents : paying.bonusCents;
          const gift = attempt ? giftMembershipOf(attempt.giftMembership) : paying.gift;
          const differs = attempt !== null && (cents !== paying.cents || bonus !== paying.bonusCents);
          return (
            <div className="wallet-pay-note">
              <p>{`赠送 ¥${(bonus / 100).toFixed(2)}， 合计到账 ¥${((cents + bonus) / 100).toFixed(2)}。${giftMembershipText(gift)}`}</p>
              {differs ? <Notice tone="warning" icon="alert">已有待确认的充值单，按原单金额办理。</Notice> : null}
            </div>
          );
        }}
        onDone={(attempt) => {
          const cents = typeof attempt.amountCents === "number" ? attempt.amountCents : paying.cents;
          const bonus = typeof attempt.bonusCents === "number" ? attempt.bonusCents : paying.bonusCents;
          const gift = giftMembershipOf(attempt.giftMembership) ?? paying.gift;
          setResult(`充值到账 ${moneyText(cents + bonus)}，其中赠送 ${moneyText(bonus)}。${giftMembershipText(gift)}`);
          setAmount("");
          setTouched(false);
          setPaying(null);
          if (gift) raiseFeatureChange("promotions");
          raiseUiEvent(UI_EVENTS.walletChanged);
        }}
      />
    );
  }

  if (!wallet) {
    return (
      <div className="wallet">
        {error ? (
          <>
            <Notice tone="error" icon="alert">{error}</Notice>
            <Button onClick={() => void read()}>重新读取</Button>
          </>
        ) : (
          <p role="status">正在读取账户余额…</p>
        )}
        <div className="wallet__footer"><Button onClick={close}>关闭</Button></div>
      </div>
    );
  }

  const cents = parseAmount(amount);
  const tier = tierFor(wallet.tiers, cents);
  const invalid = touched && amount !== "" && cents === null;
  const pending = wallet.pending;
  const startRecharge = () => {
    if (cents === null) {
      setTouched(true);
      return;
    }
    setResult("");
    setPaying({ cents, bonusCents: tier?.bonusCents ?? 0, gift: tier?.giftMembership ?? null, attempt: null });
  };

  return (
    <div className="wallet">
      <section className="wallet__balance" aria-label="可用余额">
        <p className="wallet__label">可用余额</p>
        <p className="wallet__total">{moneyText(wallet.balanceCents)}</p>
        <p className="wallet__parts">
          <span>{`充值本金 ${moneyText(wallet.principalCents)}`}</span>
          <span>{`赠送余额 ${moneyText(wallet.bonusCents)}`}</span>
        </p>
      </section>
      {error ? <Notice tone="error" icon="alert">{error}</Notice> : null}
      {result ? <Notice tone="success" icon="check">{result}</Notice> : null}

      <section className="wallet__recharge" aria-labelledby="wallet-recharge-title">
        <h3 id="wallet-recharge-title">账户充值</h3>
        {pending ? (
          <div className="wallet__pending">
            <p>
              {`有一笔待确认的充值，实付 ${moneyText(Number(pending.amountCents ?? 0))}，赠送 ${moneyText(Number(pending.bonusCents ?? 0))}。`}
              {giftMembershipText(giftMembershipOf(pending.giftMembership))}
            </p>
            <Button
              variant="primary"
              onClick={() =>
                setPaying({
                  cents: Number(pending.amountCents ?? 0),
                  bonusCents: Number(pending.bonusCents ?? 0),
                  gift: giftMembershipOf(pending.giftMembership),
                  attempt: pending,
                })
              }
            >
              查看待确认充值
            </Button>
          </div>
        ) : (
          <>
            <div className="wallet__tiers" role="group" aria-label="充值档位">
              {wallet.tiers.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  className="wallet__tier"
                  aria-pressed={cents === t.amountCents}
                  onClick={() => {
                    setAmount((t.amountCents / 100).toFixed(2).replace(/\.00$/, ""));
                    setTouched(true);
                  }}
                >
                  <strong>{`充 ${moneyText(t.amountCents)}`}</strong>
                  {t.bonusCents > 0 ? <span>{`赠 ${moneyText(t.bonusCents)}`}</span> : null}
                  {t.giftMembership ? <span>{giftMembershipText(t.giftMembership)}</span> : null}
                </button>
              ))}
            </div>
            <Field label="充值金额（元）" error={invalid ? AMOUNT_INVALID : undefined}>
              <TextInput
                inputMode="decimal"
                maxLength={12}
                placeholder="输入充值金额"
                value={amount}
                onChange={(event) => {
                  setAmount(event.target.value);
                  setTouched(true);
                }}
              />
            </Field>
            {cents !== null ? <p className="wallet__preview">{previewText(cents, tier)}</p> : null}
            <Button variant="primary" disabled={cents === null} onClick={startRecharge}>去充值</Button>
          </>
        )}
      </section>

      <section className="wallet__history" aria-labelledby="wallet-history-title">
        <h3 id="wallet-history-title">余额明细</h3>
        {wallet.entries.length === 0 ? (
          <p>暂无余额变动记录</p>
        ) : (
          <ul className="wallet__entries">
            {wallet.entries.map((entry) => (
              <li key={entry.id} className="wallet__entry">
                <div>
                  <strong>{ENTRY_KINDS[entry.kind] ?? entry.kind}</strong>
                  <small>{`${formatTime(entry.createdAt)} · ${entry.reference}`}</small>
                  {entry.giftMembership ? <small>{giftMembershipText(entry.giftMembership)}</small> : null}
                </div>
                <div className="wallet__entry-money">
                  <strong>{signedText(entry.principalCents + entry.bonusCents)}</strong>
                  <small>{`本金 ${moneyText(Math.abs(entry.principalCents))} · 赠送 ${moneyText(Math.abs(entry.bonusCents))}`}</small>
                </div>
              </li>
            ))}
          </ul>
        )}
        {moreError ? <Notice tone="error" icon="alert">{moreError}</Notice> : null}
        {wallet.nextCursor ? <Button disabled={loadingMore} onClick={() => void more()}>查看更多明细</Button> : null}
      </section>
      <div className="wallet__footer"><Button onClick={close}>关闭</Button></div>
    </div>
  );
}
