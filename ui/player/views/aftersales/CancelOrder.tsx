import "./aftersales.css";
import { useEffect, useRef, useState } from "react";
import { ApiError, apiRequest, isConnectionFailure, raiseUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Button, Field, Notice, Select, TextArea } from "../../../foundation/components";
import { loadErrorText, raiseFeatureChange } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions, useOrder, type Row } from "../../../foundation/frame";
import {
  checkCancelAnswer, clearStoredCancel, explanation, MESSAGES, newStoredCancel, readStoredCancel, REASONS, submitLabel, writeStoredCancel,
  type CancelKind,
} from "./cancellation";
import { CancelProgress } from "./CancelProgress";
import { useCancellationStatus } from "./useCancellation";

/** Body of the overlay `cancel-order`. */
export default function CancelOrder() {
  const order = useOrder();
  if (!order) return null;
  return <CancelDialog key={String(order.id)} order={order} />;
}

function CancelDialog({ order }: { order: Row }) {
  const orderId = String(order.id);
  const account = useFrameAccount();
  const accountId = String(account.id);
  const { close, takeOrder, refresh } = useFrameActions();
  const read = useCancellationStatus(orderId);
  const [stored, setStored] = useState(() => readStoredCancel(accountId, orderId));
  const [reason, setReason] = useState<string>(stored?.reason || REASONS[0]);
  const [note, setNote] = useState(stored?.note ?? "");
  const [sending, setSending] = useState(false);
  const [message, setMessage] = useState("");
  const [accepted, setAccepted] = useState<string | null>(null);
  const confirmedKind = useRef<CancelKind | null>(null);
  const busy = useRef(false);

  const eligibility = read.status?.eligibility ?? null;
  if (eligibility && confirmedKind.current === null) confirmedKind.current = stored?.expectedKind ?? eligibility.kind;
  const cancellation = read.status?.cancellation ?? null;
  // A visible cancellation state is the definite answer: the stored request has done its work.
  useEffect(() => {
    if (!cancellation || !stored) return;
    clearStoredCancel(accountId, orderId);
    setStored(null);
  }, [cancellation, stored, accountId, orderId]);
  const showProgress = Boolean(cancellation) && accepted === null;
  const canSubmit = !sending && !cancellation && accepted === null && eligibility !== null && eligibility.canCancel !== false;

  const submit = async () => {
    if (!canSubmit || busy.current || !eligibility) return;
    let request = stored;
    if (!request) {
      if (eligibility.kind !== confirmedKind.current) {
        confirmedKind.current = eligibility.kind;
        setMessage(MESSAGES.kindChanged);
        return;
      }
      request = newStoredCancel(eligibility.kind, reason, note.trim());
      writeStoredCancel(accountId, orderId, request);
      setStored(request);
    }
    busy.current = true;
    setSending(true);
    setMessage("");
    const kind = request.expectedKind;
    try {
      const answer = await apiRequest(`/api/orders/${encodeURIComponent(orderId)}/actions/cancel-order`, { method: "POST", body: request, timeoutMs: 20_000 });
      const checked = checkCancelAnswer(answer, orderId, kind);
      if (!checked.ok) {
        setMessage(checked.message);
        read.reread();
        return;
      }
      read.adopt(checked.cancellation, Date.now());
      takeOrder(checked.order);
      raiseFeatureChange("promotions");
      raiseUiEvent(UI_EVENTS.refresh);
      clearStoredCancel(accountId, orderId);
      setStored(null);
      if (kind === "aftersale" && (checked.cancellation.state === "aftersale_pending" || checked.cancellation.state === "aftersale_resolved")) {
        setAccepted(`${checked.cancellation.message || "本单已有打手接单，按原售后流程核查。"} 当前状态：${String(checked.order.status)}，可在售后处理记录查看进度。`);
      }
      void refresh();
      read.reread();
    } catch (failure) {
      if (failure instanceof ApiError && failure.status >= 400 && failure.status < 500) {
        clearStoredCancel(accountId, orderId);
        setStored(null);
        confirmedKind.current = null;
        setMessage(failure.message);
      } else {
        setMessage(failure instanceof ApiError ? failure.message : isConnectionFailure(failure) ? MESSAGES.unknownOutcome : loadErrorText(failure) || MESSAGES.unknownOutcome);
        read.reread();
      }
    } finally {
      busy.current = false;
      setSending(false);
    }
  };

  const amount = Number(order.amount ?? 0);
  return (
    <div className="aftersales-cancel">
      <p className="aftersales-cancel__summary">
        <strong>{String(order.service ?? "")}</strong>
        <span>{`¥ ${(Number.isFinite(amount) ? amount : 0).toFixed(2)}`}</span>
        <span>{`订单 ${orderId}`}</span>
      </p>
      {accepted !== null ? (
        <Notice tone="success" icon="check">
          <strong>取消售后申请已提交</strong> {accepted}
        </Notice>
      ) : showProgress ? (
        <CancelProgress orderId={orderId} cancellation={cancellation} legacy={eligibility?.legacyEligible === true} reread={read.reread} />
      ) : (
        <>
          {eligibility === null ? (
            <div>
              <p>正在核查接单与付款情况…</p>
              {read.error ? (
                <Notice tone="error" icon="alert">
                  {read.error} <Button size="small" variant="secondary" onClick={read.reread}>重新读取</Button>
                </Notice>
              ) : null}
            </div>
          ) : (
            <>
              <p className="aftersales-cancel__explain">{explanation(eligibility)}</p>
              {read.error ? <Notice tone="error" icon="alert">{read.error}</Notice> : null}
            </>
          )}
          {stored ? (
            <Notice tone="warning" icon="alert">
              <strong>已提交取消，正在确认结果</strong> 关闭弹窗不会撤销服务端已收到的操作。结果未知时，继续提交只会使用原请求。
            </Notice>
          ) : null}
          <Field label="取消原因">
            <Select options={REASONS} value={stored ? stored.reason : reason} disabled={Boolean(stored) || sending} onChange={setReason} aria-label="取消原因" />
          </Field>
          <Field label="补充说明 " help="选填，最多200字">
            <TextArea
              value={stored ? stored.note : note}
              maxLength={200}
              placeholder="填写需要补充的情况"
              disabled={Boolean(stored) || sending}
              onChange={(event) => setNote(event.target.value)}
            />
          </Field>
        </>
      )}
      {message ? <Notice tone="error" icon="alert">{message}</Notice> : null}
      <div className="orvex-overlay-form__actions">
        <Button onClick={close}>{cancellation || accepted !== null ? "关闭" : "返回"}</Button>
        {!showProgress && accepted === null ? (
          <Button variant="danger" disabled={!canSubmit} onClick={() => void submit()}>{submitLabel(sending, Boolean(stored), eligibility)}</Button>
        ) : null}
      </div>
    </div>
  );
}
