import { useEffect, useRef, useState } from "react";
import { ApiError, apiRequest, isLocalBackend, raiseUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Avatar, Button, Field, Notice, TextArea, TextInput, tierLabel } from "../../../foundation/components";
import { contentImageUrl } from "../../../foundation/content";
import { loadErrorText, raiseFeatureChange } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions, useFrameLocation, type Row } from "../../../foundation/frame";
import { PaymentPanel, type Attempt } from "../../../foundation/payment";
import { useGiftStore, usePeople } from "../../frame";
import { GiftArt } from "./GiftArt";
import {
  BANDS, forgetKey, giftKey, giftsOf, keyArray, MESSAGE_MAX, offered, parseQuantity, PRICE_UPDATED, QUANTITY_INVALID, recordsOf,
  requestIdFor, totalCents, yuan, type BandLabel, type GiftRecord, type GiftRequest,
} from "./rules";
import "./gifts.css";

const CHANNEL_LABELS: Record<string, string> = { wechat: "微信支付", alipay: "支付宝" };
const BALANCE = "账户余额";
const CHECKING = "正在核对这次礼物付款，恢复连接后会自动显示结果。";
const PAID_NO_RECORD = "支付已完成，请在个人中心刷新打赏记录。";

interface Sent {
  record: GiftRecord;
  recipient: string;
  giftName: string;
  quantity: number;
}

function asAttempt(value: unknown): Attempt | null {
  return typeof value === "object" && value !== null && typeof (value as Attempt).id === "string" ? (value as Attempt) : null;
}

/** Body of the overlay `gift-send`: choose a gift, quantity and message, pay from the balance or a channel. */
export default function GiftSend() {
  const store = useGiftStore();
  const people = usePeople();
  const account = useFrameAccount();
  const { params } = useFrameLocation();
  const { close, open } = useFrameActions();
  const workerName = params.worker ?? params.name ?? "";
  const worker: Row | undefined = workerName ? people.find((w) => w.name === workerName) : undefined;

  const [band, setBand] = useState<BandLabel>("全部价位");
  const [chosen, setChosen] = useState<{ id: string; price: number } | null>(null);
  const [quantityText, setQuantityText] = useState("1");
  const [message, setMessage] = useState("");
  const [payment, setPayment] = useState<string | null>(null);
  const [channels, setChannels] = useState<string[] | null>(null);
  const [sandboxMode, setSandboxMode] = useState(false);
  const [balance, setBalance] = useState<number | null>(null);
  const [balanceError, setBalanceError] = useState("");
  const [status, setStatus] = useState("");
  const [notice, setNotice] = useState("");
  const [busy, setBusy] = useState(false);
  const [attempt, setAttempt] = useState<Attempt | null>(null);
  const [checkingOpen, setCheckingOpen] = useState(true);
  const [sent, setSent] = useState<Sent | null>(null);
  const previous = useRef<{ array: string; id: string } | null>(null);
  const alive = useRef(true);
  const single = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // On opening: an open gift attempt for this worker, the channels and the balance.
  useEffect(() => {
    let current = true;
    apiRequest<unknown[]>("/api/channels/pending?kind=gift").then(
      (list) => {
        if (!current) return;
        const open = Array.isArray(list) ? list.map(asAttempt).find((a) => a && a.state === "pending" && a.recipient === workerName) : null;
        if (open) setAttempt(open);
        setCheckingOpen(false);
      },
      () => current && setCheckingOpen(false),
    );
    apiRequest<{ channels?: unknown; mode?: unknown }>("/api/channels/status").then(
      (answer) => {
        if (!current) return;
        setChannels(Array.isArray(answer.channels) ? answer.channels.filter((c): c is string => c === "wechat" || c === "alipay") : []);
        setSandboxMode(answer.mode === "sandbox");
      },
      () => current && setChannels([]),
    );
    apiRequest<{ balanceCents?: unknown }>("/api/wallet/balance").then(
      (answer) => {
        if (!current) return;
        if (typeof answer.balanceCents === "number") setBalance(answer.balanceCents);
        else setBalanceError("余额暂时无法读取");
      },
      (failure) => current && setBalanceError(loadErrorText(failure)),
    );
    return () => {
      current = false;
    };
  }, [workerName]);

  const gifts = giftsOf(store.data);
  const inBandGifts = offered(gifts, band);
  // The route's gift, else the first enabled one; a choice outside the band is dropped.
  useEffect(() => {
    if (chosen || !store.ready) return;
    const first = (params.gift ? inBandGifts.find((g) => g.id === params.gift) : undefined) ?? inBandGifts[0];
    if (first) setChosen({ id: first.id, price: first.price });
  }, [chosen, store.ready, params.gift, inBandGifts]);

  // The default method once channels and the balance (or its failure) are known.
  useEffect(() => {
    if (payment !== null || channels === null || (balance === null && !balanceError)) return;
    setPayment(balance !== null && balance > 0 ? BALANCE : channels[0] ?? BALANCE);
  }, [payment, channels, balance, balanceError]);

  if (!worker) return <p>未找到收礼打手，请从打手主页重新打开。</p>;
  const recipient = String(worker.name ?? "");

  if (sent) {
    return (
      <div className="gift-send" role="status">
        <h3>心意已送达</h3>
        <p>{`已送给 ${sent.recipient} ${sent.giftName} × ${sent.quantity}`}</p>
        <p className="gift-send__total">{yuan(Number(sent.record.total ?? 0))}</p>
        <p>可在个人中心「我的打赏」查看这笔记录。</p>
        <div className="gift-send__footer">
          <Button onClick={() => { if (!single.current) { single.current = true; close(); } }}>返回主页</Button>
          <Button variant="primary" onClick={() => { if (!single.current) { single.current = true; open("gift-record", { record: sent.record.id }); } }}>查看打赏详情</Button>
        </div>
      </div>
    );
  }

  const finishPaid = async (paid: Attempt) => {
    try {
      const fresh = await apiRequest<unknown>("/api/gifts");
      if (!alive.current) return;
      const record = recordsOf(fresh).find((r) => r.id === paid.giftId);
      store.install(fresh as Row);
      raiseFeatureChange("gifts");
      raiseFeatureChange("ranking");
      if (!record) {
        setAttempt(null);
        setStatus(PAID_NO_RECORD);
        return;
      }
      setSent({ record, recipient: record.recipient ?? recipient, giftName: record.giftName ?? "", quantity: Number(record.quantity ?? 1) });
    } catch (failure) {
      if (alive.current) setStatus(loadErrorText(failure));
    }
  };

  if (attempt) {
    return (
      <PaymentPanel
        kind="gift"
        price={Number(attempt.amountCents ?? 0) / 100}
        title={String(attempt.title ?? "礼物付款")}
        preferredChannel={attempt.channel === "wechat" ? "wechat" : "alipay"}
        attempt={attempt}
        onClose={close}
        onRetry={() => setAttempt(null)}
        onDone={finishPaid}
      />
    );
  }

  if (!store.ready) return store.error ? <Notice tone="error" icon="alert">{store.error}</Notice> : <p role="status">正在读取…</p>;
  if (!gifts.some((g) => g.enabled !== false && g.price > 0 && g.price <= 1000)) {
    return (
      <div className="gift-send">
        <h3>暂无上架礼物</h3>
        <p>礼物上架后，就可以在这里赠送。</p>
      </div>
    );
  }

  const chosenGift = chosen ? gifts.find((g) => g.id === chosen.id) : undefined;
  const chosenOffered = chosenGift !== undefined && inBandGifts.some((g) => g.id === chosenGift.id);
  const quantity = parseQuantity(quantityText);
  const total = chosen && quantity ? totalCents(chosen.price, quantity) : 0;
  const localTest = isLocalBackend() && store.data?.sandboxPayment === true && sandboxMode;
  const byBalance = payment === BALANCE;
  const balanceShort = byBalance && balance !== null && balance < total;
  const canSend =
    chosen !== null && chosenOffered && quantity !== null && !busy && !checkingOpen &&
    (byBalance ? balance !== null && !balanceShort : payment !== null && (channels ?? []).includes(payment));
  const goneText = chosen && !chosenOffered ? (chosenGift && chosenGift.enabled !== false ? "所选礼物价格已变动，请重新选择。" : "这份礼物已下架，请重新选择。") : "";

  const send = async (scan: boolean) => {
    if (!chosen || quantity === null || busy || payment === null) return;
    const current = gifts.find((g) => g.id === chosen.id);
    if (current && current.price !== chosen.price) {
      setChosen({ id: chosen.id, price: current.price });
      setStatus(PRICE_UPDATED);
      return;
    }
    setBusy(true);
    setStatus("");
    setNotice("");
    const method = byBalance ? BALANCE : CHANNEL_LABELS[payment] ?? payment;
    const request: GiftRequest = { giftId: chosen.id, recipient, quantity, message, payment: method, expectedPrice: chosen.price };
    let key = "";
    const fail = (failure: unknown) => {
      if (failure instanceof ApiError && failure.status < 500) {
        if (key) forgetKey(key);
        previous.current = null;
      }
      setStatus(loadErrorText(failure));
    };
    try {
      key = await giftKey(String(account.id), request);
      const array = keyArray(request);
      const requestId = requestIdFor(key, previous.current?.array === array, previous.current?.id ?? null);
      previous.current = { array, id: requestId };
      if (byBalance || (localTest && !scan)) {
        const record = await apiRequest<GiftRecord>("/api/gift-records", { method: "POST", body: { ...request, requestId } });
        if (!record || typeof record.id !== "string") throw new Error("礼物记录暂未确认，请稍后在个人中心查看。");
        forgetKey(key);
        raiseFeatureChange("gifts");
        raiseFeatureChange("ranking");
        if (byBalance) raiseUiEvent(UI_EVENTS.walletChanged);
        if (alive.current) setSent({ record, recipient, giftName: current?.name ?? record.giftName ?? "", quantity });
        return;
      }
      const body = { kind: "gift", gift: request, requestId, channel: payment };
      let made: Attempt | null = null;
      try {
        made = asAttempt(await apiRequest("/api/channels/payments", { method: "POST", body, timeoutMs: 15_000 }));
      } catch (failure) {
        if (failure instanceof ApiError) throw failure;
        // The answer was lost: find the attempt this request made, never make a second one.
        setNotice(CHECKING);
        const found = await apiRequest<unknown[]>(`/api/channels/pending?kind=gift&requestId=${encodeURIComponent(requestId)}`);
        made = Array.isArray(found) ? asAttempt(found[0]) : null;
        if (!made) throw failure;
        setNotice("");
      }
      if (!made) throw new Error("付款单暂未确认，请稍后重试。");
      forgetKey(key);
      if (made.state === "paid") await finishPaid(made);
      else if (alive.current) setAttempt(made);
    } catch (failure) {
      if (!alive.current) return;
      fail(failure);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const paymentNote = byBalance
    ? "优先使用赠送余额，剩余金额从实充余额扣除。"
    : localTest
      ? "测试支付 · 赠送会生成测试流水，不会实际扣款。"
      : "使用所选支付渠道扫码，到账后送达。";

  return (
    <form
      className="gift-send"
      onSubmit={(event) => {
        event.preventDefault();
        void send(false);
      }}
    >
      <div className="gift-send__recipient">
        <Avatar src={contentImageUrl(String(worker.image ?? ""))} name={recipient} size={48} />
        <div>
          <p>送给打手</p>
          <p><strong>{recipient}</strong> {worker.level ? <small>{tierLabel(worker.level)}</small> : null}</p>
          {worker.tag ? <p>{String(worker.tag)}</p> : null}
        </div>
      </div>

      <h3>选择礼物</h3>
      <Field label="礼物价位">
        <select
          value={band}
          onChange={(event) => {
            const next = event.target.value as BandLabel;
            setBand(next);
            if (chosen && !offered(gifts, next).some((g) => g.id === chosen.id)) setChosen(null);
          }}
        >
          {BANDS.map((b) => <option key={b.label} value={b.label}>{b.label}</option>)}
        </select>
      </Field>
      {inBandGifts.length === 0 ? (
        <div>
          <p><strong>这个价位暂无礼物</strong></p>
          <p>可以看看其他价位。</p>
          <Button type="button" onClick={() => setBand("全部价位")}>查看全部礼物</Button>
        </div>
      ) : (
        <ul className="gift-send__grid">
          {inBandGifts.map((g) => (
            <li key={g.id}>
              <button
                type="button"
                className="gift-send__gift"
                aria-pressed={chosen?.id === g.id}
                aria-label={`${g.name}，${g.price}元`}
                onClick={() => {
                  setChosen({ id: g.id, price: g.price });
                  setStatus("");
                }}
              >
                <GiftArt kind={g.kind} image={g.image} size={48} />
                <span>{g.name}</span>
                <span>{yuan(g.price)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {goneText ? <Notice tone="warning" icon="alert">{goneText}</Notice> : null}

      <Field label="数量" error={quantity === null ? QUANTITY_INVALID : undefined}>
        <span className="gift-send__stepper">
          <Button type="button" aria-label="减少数量" disabled={quantity === null || quantity <= 1} onClick={() => setQuantityText(String((quantity ?? 2) - 1))}>−</Button>
          <TextInput inputMode="numeric" value={quantityText} onChange={(event) => setQuantityText(event.target.value)} />
          <Button type="button" aria-label="增加数量" disabled={quantity === null || quantity >= 99} onClick={() => setQuantityText(String((quantity ?? 0) + 1))}>+</Button>
        </span>
      </Field>

      <fieldset className="gift-send__payments">
        <legend>支付方式</legend>
        <label>
          <input type="radio" name="gift-payment" checked={payment === BALANCE} onChange={() => setPayment(BALANCE)} />
          {` 账户余额${balance !== null ? `（¥${(balance / 100).toFixed(2)}）` : ""}`}
        </label>
        {(channels ?? []).map((c) => (
          <label key={c}>
            <input type="radio" name="gift-payment" checked={payment === c} onChange={() => setPayment(c)} />
            {` ${CHANNEL_LABELS[c]}`}
          </label>
        ))}
      </fieldset>
      {byBalance && balance === null ? <p role="status">{balanceError || "正在读取余额…"}</p> : null}
      {balanceShort ? <Notice tone="warning" icon="alert">余额不足，请充值或选择其他支付方式。</Notice> : null}

      <Field label="送一句祝福">
        <TextArea maxLength={MESSAGE_MAX} placeholder="谢谢你带我打的这一局！" value={message} onChange={(event) => setMessage(event.target.value.slice(0, MESSAGE_MAX))} />
      </Field>
      <p className="gift-send__note">{paymentNote}</p>

      {notice ? <Notice tone="warning" icon="alert">{notice}</Notice> : null}
      {status ? <Notice tone={status === PRICE_UPDATED ? "warning" : "error"} icon="alert">{status}</Notice> : null}

      <div className="gift-send__footer">
        <span className="gift-send__total">{`合计 ¥${(total / 100).toFixed(2)}`}</span>
        <Button type="button" onClick={close}>取消</Button>
        {localTest && !byBalance ? (
          <Button type="button" disabled={!canSend} onClick={() => void send(true)}>扫码赠送</Button>
        ) : null}
        <Button type="submit" variant="primary" disabled={!canSend}>{busy ? "正在赠送…" : "确认赠送"}</Button>
      </div>
    </form>
  );
}
