import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { apiRequest, isLocalBackend, onUiEvent, raiseUiEvent, UI_EVENTS } from "../api";
import { Button, Notice } from "../components";
import { CashierFrame, QrCode } from "./codes";
import {
  balanceAllowed, balanceLabel, CHANNEL_NAMES, countdownText, definiteRefusal, endedTexts, isFinal, mergeAttempt,
  panelErrorText, pollDelay, priceCents, secondsLeft, type Attempt, type Channel, type PaymentKind,
} from "./rules";
import "./payment.css";

export interface QuickPay {
  label?: string;
  run: (channel: Channel) => Promise<void>;
}

export interface PaymentPanelProps {
  kind: PaymentKind;
  orderId?: string;
  workers?: number;
  /** The account id for kinds paid per account (recharge, membership, deposit). */
  target?: string;
  /** The kind's own creation fields. */
  fields?: Record<string, unknown>;
  /** Yuan. */
  price: number;
  title: string;
  preferredChannel?: Channel;
  attempt?: Attempt | null;
  requestId?: string;
  retryAllowed?: boolean;
  onDone?: (attempt: Attempt) => Promise<void> | void;
  onFailed?: (attempt: Attempt) => Promise<void> | void;
  onClose: () => void;
  onRetry?: () => void;
  onUnavailable?: () => void;
  quickPay?: QuickPay;
  /** The kind's own lines under the amount (a recharge's bonus, a membership's warning). */
  note?: (attempt: Attempt | null) => ReactNode;
}

type Action = "pay" | "cancel" | "simulate" | "create" | "quick";
type Sync = "asking" | "waiting" | "timeout" | "failed";

const RECOVERING = "正在核对刚才的付款请求，恢复连接后会自动显示结果，请勿重复付款。";

function newRequestId(): string {
  return globalThis.crypto.randomUUID();
}

function asAttempt(value: unknown): Attempt | null {
  return typeof value === "object" && value !== null && typeof (value as Attempt).id === "string" ? (value as Attempt) : null;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The one payment panel: channel choice, attempt, QR or cashier, countdown, polling, result. */
export function PaymentPanel(props: PaymentPanelProps) {
  const { kind, orderId, workers, fields, price, title, retryAllowed = true } = props;
  const amountCents = priceCents(price);
  const target = kind === "order" || kind === "renewal" ? orderId : kind === "gift" ? undefined : props.target;
  const withBalance = balanceAllowed(kind);

  const [loading, setLoading] = useState(true);
  const [channels, setChannels] = useState<string[]>([]);
  const [mode, setMode] = useState("");
  const [channel, setChannel] = useState<Channel | null>(props.preferredChannel ?? "alipay");
  const [attempt, setAttempt] = useState<Attempt | null>(props.attempt ?? null);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const [busy, setBusy] = useState<Action | null>(null);
  const [balance, setBalance] = useState<number | null>(null);
  const [balanceFailed, setBalanceFailed] = useState(false);
  const [sync, setSync] = useState<Sync>("waiting");
  const [now, setNow] = useState(() => Date.now());
  const [callbackError, setCallbackError] = useState("");

  const requestId = useRef(props.requestId ?? newRequestId());
  const alive = useRef(true);
  const busyRef = useRef<Action | null>(null);
  const checkNow = useRef<() => void>(() => {});
  const called = useRef(new Set<string>());
  const shown = useRef<Attempt | null>(attempt);
  shown.current = attempt;
  const localTest = isLocalBackend() && mode === "sandbox";

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const apply = useCallback((update: unknown) => {
    const next = asAttempt(update);
    if (!next || !alive.current) return;
    setAttempt((current) => mergeAttempt(current, next));
  }, []);

  // Channel status, and the open attempt of the kind for the target: how an unfinished
  // payment is found again after a reload or a lost connection.
  const readStatus = useCallback(async (lookForOpen: boolean) => {
    setLoading(true);
    try {
      const [status, open] = await Promise.all([
        apiRequest<{ channels?: unknown; mode?: unknown }>("/api/channels/status"),
        lookForOpen && target
          ? apiRequest<unknown[]>(`/api/channels/pending?kind=${encodeURIComponent(kind)}&target=${encodeURIComponent(target)}`)
          : Promise.resolve([]),
      ]);
      if (!alive.current) return;
      const list = Array.isArray(status.channels) ? status.channels.filter((c): c is string => c === "alipay" || c === "wechat") : [];
      setChannels(list);
      setMode(typeof status.mode === "string" ? status.mode : "");
      setChannel((current) => (current && (list.includes(current) || (current === "wallet" && withBalance)) ? current : ((list[0] as Channel | undefined) ?? null)));
      const first = Array.isArray(open) ? asAttempt(open[0]) : null;
      if (first && shown.current === null) setAttempt(first);
    } catch (failure) {
      if (alive.current) setError(panelErrorText(failure));
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [kind, target, withBalance]);

  useEffect(() => {
    void readStatus(!props.attempt);
    // Opening only: a retry reads the status again itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The balance, for the kinds it may pay.
  useEffect(() => {
    if (!withBalance) return;
    let current = true;
    const read = () => {
      apiRequest<{ balanceCents?: unknown }>("/api/wallet/balance").then(
        (answer) => {
          if (!current) return;
          setBalance(typeof answer.balanceCents === "number" ? answer.balanceCents : null);
          setBalanceFailed(typeof answer.balanceCents !== "number");
        },
        () => current && setBalanceFailed(true),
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
  }, [withBalance]);

  const pending = attempt !== null && attempt.state === "pending";
  const left = attempt ? secondsLeft(attempt.expiresAt, now) : null;
  const expiredLocally = left === 0;

  // The countdown ticks each second while the attempt is open.
  useEffect(() => {
    if (!pending) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [pending]);

  // Status polling: at once, then 3 s after each answer, backing off after failures; never
  // while hidden, never two at a time, never for local test attempts.
  const pollId = pending && attempt.mode !== "sandbox" ? attempt.id : null;
  useEffect(() => {
    if (!pollId) return;
    let stopped = false;
    let running = false;
    let again = false;
    let failures = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (ms: number) => {
      clearTimeout(timer);
      timer = setTimeout(() => void check(), ms);
    };
    const check = async () => {
      if (stopped) return;
      if (document.hidden || busyRef.current) return schedule(3_000);
      if (running) {
        again = true;
        return;
      }
      running = true;
      setSync("asking");
      try {
        const answer = await apiRequest(`/api/channels/payments/${encodeURIComponent(pollId)}?refresh=true`, { timeoutMs: 15_000 });
        if (stopped) return;
        failures = 0;
        setSync("waiting");
        apply(answer);
        if (asAttempt(answer)?.state !== "pending") {
          stopped = true;
          return;
        }
      } catch (failure) {
        if (stopped) return;
        failures += 1;
        setSync((failure as { name?: string }).name === "TimeoutError" ? "timeout" : "failed");
      } finally {
        running = false;
      }
      if (stopped) return;
      if (again) {
        again = false;
        schedule(0);
      } else {
        schedule(pollDelay(failures));
      }
    };
    const soon = () => {
      if (running) again = true;
      else schedule(0);
    };
    const visible = () => {
      if (!document.hidden) soon();
    };
    checkNow.current = soon;
    window.addEventListener("focus", soon);
    window.addEventListener("online", soon);
    document.addEventListener("visibilitychange", visible);
    schedule(0);
    return () => {
      stopped = true;
      clearTimeout(timer);
      checkNow.current = () => {};
      window.removeEventListener("focus", soon);
      window.removeEventListener("online", soon);
      document.removeEventListener("visibilitychange", visible);
    };
  }, [pollId, apply]);

  // The opener hears of a final state once per attempt and state.
  useEffect(() => {
    if (!attempt || !isFinal(attempt)) return;
    const key = `${attempt.id}:${attempt.state}`;
    if (called.current.has(key)) return;
    called.current.add(key);
    const paid = attempt.state === "paid";
    const callback = paid ? props.onDone : props.onFailed;
    if (!callback) return;
    Promise.resolve()
      .then(() => callback(attempt))
      .then(
        () => alive.current && setCallbackError(""),
        () => {
          if (alive.current)
            setCallbackError(paid ? "支付已成功，页面数据暂未更新。可点击“查看支付结果”重试。" : "支付已结束，暂未刷新订单。请返回订单查看最新状态。");
        },
      );
  }, [attempt, props.onDone, props.onFailed]);

  // One panel action at a time; errors show in the panel.
  const run = async (action: Action, task: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = action;
    setBusy(action);
    setError("");
    try {
      await task();
    } catch (failure) {
      if (alive.current && (failure as { name?: string }).name !== "AbortError") setError(panelErrorText(failure));
    } finally {
      busyRef.current = null;
      if (alive.current) setBusy(null);
    }
  };

  const choose = (next: Channel) => {
    if (next === channel) return;
    setChannel(next);
    requestId.current = newRequestId();
  };

  const payFromBalance = () =>
    run("pay", async () => {
      const body = { expectedCents: amountCents, requestId: requestId.current };
      const answer = await apiRequest<Record<string, unknown>>(
        kind === "order"
          ? `/api/orders/${encodeURIComponent(orderId ?? "")}/actions/payment`
          : `/api/orders/${encodeURIComponent(orderId ?? "")}/renewal/wallet`,
        { method: "POST", body: kind === "order" ? { channel: "wallet", ...body } : { sequence: fields?.sequence, ...body }, timeoutMs: 30_000 },
      );
      raiseUiEvent(UI_EVENTS.walletChanged);
      const reference = answer?.reference ?? answer?.paymentReference;
      if (!alive.current) return;
      setAttempt({
        id: typeof reference === "string" && reference ? reference : `${orderId ?? ""}:order`,
        state: "paid",
        channel: "wallet",
        amountCents,
        title,
        stateText: "余额支付成功",
      });
    });

  const create = () =>
    run("create", async () => {
      if (!channel || channel === "wallet") return;
      const body: Record<string, unknown> = { kind, channel, requestId: requestId.current, ...(fields ?? {}) };
      if (orderId) body.orderId = orderId;
      if (kind === "order") body.expectedCents = amountCents;
      try {
        apply(await apiRequest("/api/channels/payments", { method: "POST", body, timeoutMs: 15_000 }));
        return;
      } catch (failure) {
        if (definiteRefusal(failure)) throw failure;
        await recover(failure);
      }
    });

  // The creation's answer was lost: ask for the attempt made by this requestId until the
  // service answers, so an attempt is never lost and never made twice.
  const recover = async (creationFailure: unknown) => {
    setNotice(RECOVERING);
    const id = requestId.current;
    for (;;) {
      if (!alive.current) return;
      try {
        const found = await apiRequest<unknown[]>(`/api/channels/pending?kind=${encodeURIComponent(kind)}&requestId=${encodeURIComponent(id)}`, { timeoutMs: 15_000 });
        if (!alive.current) return;
        setNotice("");
        const first = Array.isArray(found) ? asAttempt(found[0]) : null;
        if (first) apply(first);
        else throw creationFailure;
        return;
      } catch (failure) {
        if (failure === creationFailure || definiteRefusal(failure)) {
          setNotice("");
          throw failure;
        }
        await wait(4_500);
      }
    }
  };

  const cancel = () =>
    run("cancel", async () => {
      if (!attempt) return;
      setNotice("正在申请取消；确认前请勿重新付款。");
      try {
        const answer = await apiRequest(`/api/channels/payments/${encodeURIComponent(attempt.id)}/close`, { method: "POST", body: {}, timeoutMs: 30_000 });
        apply(answer);
        setNotice(asAttempt(answer)?.state === "pending" ? "暂未确认取消结果，系统正在继续核对原付款单，请勿重复付款。" : "");
      } catch (failure) {
        setNotice("暂未确认取消结果，恢复连接后会自动核对原付款单，请勿重复付款。");
        throw failure;
      }
    });

  const simulate = (result: "success" | "fail") =>
    run("simulate", async () => {
      if (!attempt) return;
      apply(await apiRequest(`/api/channels/payments/${encodeURIComponent(attempt.id)}/simulate`, { method: "POST", body: { result }, timeoutMs: 30_000 }));
    });

  const quick = () =>
    run("quick", async () => {
      if (!props.quickPay || !channel) return;
      await props.quickPay.run(channel);
    });

  const retry = () => {
    requestId.current = newRequestId();
    setAttempt(null);
    setError("");
    setNotice("");
    setCallbackError("");
    props.onRetry?.();
    void readStatus(false);
  };

  const again = () => {
    if (!attempt) return;
    called.current.delete(`${attempt.id}:${attempt.state}`);
    setAttempt({ ...attempt });
  };

  const shownAmount = typeof attempt?.amountCents === "number" ? attempt.amountCents / 100 : price;
  const channelName = CHANNEL_NAMES[attempt?.channel ?? channel ?? ""] ?? "";
  const canRetry = retryAllowed && attempt?.canRetry !== false && !(kind === "order" && expiredLocally);
  const balanceShort = balance === null || balance < amountCents;
  const nothingOpen = channels.length === 0 && (!withBalance || balanceShort);

  return (
    <section className="orvex-payment" aria-label="支付">
      <header className="orvex-payment__head">
        <p className="orvex-payment__title">{attempt?.title || title}</p>
        <p className="orvex-payment__amount">¥{shownAmount.toFixed(2)}</p>
        {kind === "order" && orderId ? <p className="orvex-payment__order">{`订单 ${orderId} · ${workers ?? 1}人接单`}</p> : null}
        {attempt?.stateLabel && pending ? <p className="orvex-payment__label">{attempt.stateLabel}</p> : null}
      </header>
      {props.note ? props.note(attempt) : null}

      {localTest ? <Notice tone="info" icon="shield">当前为本机测试支付，不会扣取真实资金。</Notice> : null}
      {mode === "alipay_sandbox" ? <Notice tone="info" icon="shield">支付宝官方沙箱：请使用沙箱钱包扫码，系统自动核对结果。</Notice> : null}

      {loading && attempt === null ? <p role="status">正在读取付款信息…</p> : null}

      {!loading && attempt === null ? (
        nothingOpen ? (
          <Notice tone="warning" icon="alert">平台暂未开通在线收款，请联系客服或稍后再试。</Notice>
        ) : (
          <fieldset className="orvex-payment__channels" disabled={busy !== null}>
            <legend>支付方式</legend>
            {channels.map((name) => (
              <label key={name} className="orvex-payment__channel">
                <input type="radio" name="orvex-payment-channel" value={name} checked={channel === name} onChange={() => choose(name as Channel)} />
                <span>{CHANNEL_NAMES[name]}</span>
              </label>
            ))}
            {withBalance ? (
              <label className="orvex-payment__channel">
                <input type="radio" name="orvex-payment-channel" value="wallet" checked={channel === "wallet"} disabled={balanceShort} onChange={() => choose("wallet")} />
                <span>{balanceLabel(balance, amountCents, balanceFailed)}</span>
              </label>
            ) : null}
            {channel === "wallet" ? <p className="orvex-payment__note">优先使用赠送余额，剩余金额使用充值本金。</p> : null}
          </fieldset>
        )
      ) : null}

      {attempt !== null && pending ? (
        <div className="orvex-payment__attempt">
          <h3>{`${channelName}扫码支付`}</h3>
          <p>{`打开手机${channelName}扫一扫，付款后自动更新`}</p>
          {expiredLocally ? (
            <div className="orvex-payment__expired" role="status">
              <p>二维码已过期</p>
              <p>正在核对最终付款结果，请勿重复付款。</p>
            </div>
          ) : attempt.checkoutType === "alipay_page" ? (
            <CashierFrame attemptId={attempt.id} />
          ) : attempt.qr || typeof attempt.qrUrl === "string" ? (
            <QrCode attempt={attempt} />
          ) : (
            <p>正在向收款渠道确认，二维码准备好后会自动显示。</p>
          )}
          {left !== null && !expiredLocally ? <p className="orvex-payment__countdown">{`请在 ${countdownText(left)} 内完成付款`}</p> : null}
          {attempt.mode !== "sandbox" ? (
            <p className="orvex-payment__sync" role="status">
              {sync === "asking" ? "正在核对支付结果…" : sync === "waiting" ? "支付状态自动更新中，无需手动刷新" : (
                `${sync === "timeout" ? "连接暂时超时，正在自动重试。" : "暂未确认支付结果，正在自动重试。"}若已扣款，请保留当前订单，连接恢复后会继续确认。`
              )}
            </p>
          ) : null}
        </div>
      ) : null}

      {attempt !== null && attempt.state === "paid" ? (
        <div className="orvex-payment__result" role="status">
          <h3>支付成功</h3>
          <p>{attempt.stateText === "余额支付成功" ? "余额支付成功" : "已确认到账，正在更新服务记录。"}</p>
        </div>
      ) : null}

      {attempt !== null && attempt.state === "failed" ? (
        <div className="orvex-payment__result" role="status">
          <h3>{endedTexts(attempt, expiredLocally, canRetry).title}</h3>
          <p>{endedTexts(attempt, expiredLocally, canRetry).text}</p>
        </div>
      ) : null}

      {notice ? <Notice tone="warning" icon="alert">{notice}</Notice> : null}
      {error ? <Notice tone="error" icon="alert">{error}</Notice> : null}
      {callbackError ? <Notice tone="warning" icon="alert">{callbackError}</Notice> : null}

      {attempt !== null ? (
        <details className="orvex-payment__details">
          <summary>付款单信息</summary>
          <p>{attempt.id}</p>
        </details>
      ) : null}

      <div className="orvex-payment__actions">
        {attempt === null && !loading && channel === "wallet" ? (
          <Button variant="primary" onClick={payFromBalance} disabled={busy !== null || balanceShort}>{busy === "pay" ? "正在支付…" : "确认余额支付"}</Button>
        ) : null}
        {attempt === null && !loading && channel !== null && channel !== "wallet" && channels.includes(channel) ? (
          <Button variant="primary" onClick={create} disabled={busy !== null}>{busy === "create" ? "正在生成…" : localTest ? "生成测试支付码" : "生成支付二维码"}</Button>
        ) : null}
        {attempt === null && !loading && localTest && props.quickPay && channel !== null && channel !== "wallet" ? (
          <Button onClick={quick} disabled={busy !== null}>{props.quickPay.label || "确认模拟支付"}</Button>
        ) : null}
        {pending && attempt.mode !== "sandbox" ? (
          <Button onClick={() => checkNow.current()} disabled={sync === "asking" || busy !== null}>{sync === "asking" ? "核对中…" : "我已付款"}</Button>
        ) : null}
        {pending && localTest ? (
          <>
            <Button onClick={() => simulate("fail")} disabled={busy !== null}>模拟支付失败</Button>
            <Button variant="primary" onClick={() => simulate("success")} disabled={busy !== null}>模拟支付成功</Button>
          </>
        ) : null}
        {pending ? <Button variant="danger" onClick={cancel} disabled={busy !== null}>{busy === "cancel" ? "正在处理…" : "取消本次付款"}</Button> : null}
        {attempt !== null && attempt.state === "failed" ? (
          canRetry ? <Button variant="primary" onClick={retry}>重新支付</Button> : <Button onClick={() => (props.onUnavailable ?? props.onClose)()}>查看订单</Button>
        ) : null}
        {attempt !== null && attempt.state === "paid" ? <Button variant="primary" onClick={again}>查看支付结果</Button> : null}
        <Button onClick={props.onClose}>{pending ? "稍后支付" : "返回"}</Button>
      </div>
    </section>
  );
}
