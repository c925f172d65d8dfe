// "注销结清收益": one withdrawal of the whole available amount. The request is stored in the
// session store before it is sent and stays there until a receipt confirms it (or the
// service refuses it with a 4xx), so a lost answer is recovered, never sent as a new request.
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError, apiRequest, isConnectionFailure, sessionToken } from "../../../foundation/api";
import { Button, Dialog, Field, Notice, TextArea } from "../../../foundation/components";
import { loadErrorText } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions, useFrameLocation } from "../../../foundation/frame";
import { markDraft } from "../../../foundation/session";
import { useFinanceHost } from "./host";
import {
  accountText, centsText, readPendingExit, readPrecheck, readReceipt, rowsOf, textOf, WITHDRAWAL_STATUSES, writePendingExit,
  type PendingExit, type Precheck, type Row,
} from "./rules";

export const EXIT_UNCONFIRMED = "结清申请结果待确认，请核对原请求。关闭弹窗不会撤销已提交的申请。";

function newRequestId(): string {
  return typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;
}

export function ExitSettlementDialog() {
  const account = useFrameAccount();
  const accountId = String(account.id);
  const { go } = useFrameActions();
  const { page } = useFrameLocation();
  const { state, refresh } = useFinanceHost();
  const [pending, setPendingState] = useState<PendingExit | null>(() => readPendingExit(sessionStorage, accountId));
  const [precheck, setPrecheck] = useState<Precheck | null>(null);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [noteError, setNoteError] = useState("");
  const [notFound, setNotFound] = useState(false);
  const [result, setResult] = useState<Row | null>(null);
  const [note, setNote] = useState("");
  const generation = useRef(0);
  const open = useRef(true);
  const running = useRef(false);
  const noteRef = useRef<HTMLTextAreaElement | null>(null);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const setPending = useCallback((next: PendingExit | null) => {
    writePendingExit(sessionStorage, accountId, next);
    setPendingState(next);
  }, [accountId]);

  const runPrecheck = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    setError("");
    try {
      const answer = await apiRequest("/api/finance/exit-settlement-precheck", { timeoutMs: 12_000 });
      if (!open.current || mine !== generation.current) return;
      const read = readPrecheck(answer);
      setPrecheck(read);
      if (!read) setError("结清条件暂无法核验，请重新读取。");
    } catch (failure) {
      if (!open.current || mine !== generation.current) return;
      setPrecheck(null);
      setError(loadErrorText(failure));
    } finally {
      if (open.current && mine === generation.current) setLoading(false);
    }
  }, []);

  const queryReceipt = useCallback(async (request: PendingExit) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    setNotFound(false);
    try {
      const answer = await apiRequest(`/api/finance/exit-settlement-receipt?requestId=${encodeURIComponent(request.requestId)}`, { timeoutMs: 12_000 });
      if (!open.current) return;
      const receipt = readReceipt(answer, accountId, request);
      if (receipt.kind === "found") {
        setPending(null);
        setResult(receipt.withdrawal);
        setPrecheck(null);
        setError("");
        refresh();
      } else if (receipt.kind === "invalid") {
        setError("结清申请回执暂无法核验，原请求已保留，请继续核对。");
      } else if (receipt.kind === "not-found") {
        setNotFound(true);
        setError("暂未查到原申请，可以使用原参数继续提交，系统不会新建另一笔结清。");
      } else {
        setError("结清申请回执暂无法核验，原请求已保留。");
      }
    } catch (failure) {
      if (!open.current) return;
      setError(isConnectionFailure(failure) ? "暂时无法核对原结清申请，请检查网络后继续查询。" : loadErrorText(failure));
    } finally {
      running.current = false;
      if (open.current) setBusy(false);
    }
  }, [accountId, refresh, setPending]);

  // Opening: a stored request is checked at once; otherwise the precheck runs.
  useEffect(() => {
    const stored = readPendingExit(sessionStorage, accountId);
    if (stored) void queryReceipt(stored);
    else void runPrecheck();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [accountId]);

  const submit = async () => {
    if (running.current) return;
    let request = pending;
    if (!request) {
      if (!precheck?.canSettle) return;
      if (!note.trim()) {
        setNoteError("请填写注销结清说明。");
        noteRef.current?.focus();
        return;
      }
      request = { requestId: newRequestId(), expectedAmountCents: precheck.amountCents, note: note.trim() };
    }
    setNoteError("");
    const token = sessionToken();
    setPending(request);
    running.current = true;
    setBusy(true);
    setError("");
    setNotFound(false);
    let posted = false;
    try {
      await apiRequest("/api/finance/actions/withdraw-exit-settlement", { method: "POST", body: request, timeoutMs: 20_000 });
      posted = true;
    } catch (failure) {
      if (!open.current || sessionToken() !== token) return;
      if (failure instanceof ApiError && failure.status >= 400 && failure.status < 500) {
        setPending(null);
        void runPrecheck().then(() => {
          if (open.current) setError(failure.message);
        });
      } else {
        setError(EXIT_UNCONFIRMED);
      }
    } finally {
      running.current = false;
      if (open.current) setBusy(false);
    }
    if (posted && open.current && sessionToken() === token) await queryReceipt(request);
  };

  // The row from the finance state takes the receipt's place once it is listed the same.
  const listed = result
    ? rowsOf(state.withdrawals).find((row) => row.id === result.id && String(row.workerId) === String(result.workerId) && row.cents === result.cents
      && row.purpose === "exit_settlement" && WITHDRAWAL_STATUSES.includes(textOf(row.status)))
    : undefined;
  const shownResult = listed ?? result;
  const resultStatus = shownResult ? textOf(shownResult.status) : "";

  markDraft(note.trim() !== "" || pending !== null || busy);
  const close = () => go(`worker/${page.path}`);
  const amount = pending ? pending.expectedAmountCents : precheck?.amountCents;
  const amountText = typeof amount === "number" && Number.isSafeInteger(amount) ? centsText(amount) : "待确认";

  let body;
  if (shownResult) {
    body = (
      <div className={`finance-exit__result${resultStatus === "已到账" ? " is-settled" : resultStatus === "打款失败" || resultStatus === "已驳回" ? " is-attention" : ""}`}>
        <p><strong>已核对本次结清申请</strong></p>
        <p>{`${centsText(shownResult.cents)} · ${resultStatus}`}</p>
        <p>{`申请编号：${textOf(shownResult.id)}`}</p>
        <Notice>请在原提现记录查看管理员审核和打款进度。确认到账、保证金退清且无其他未结业务后，管理员才能注销打手身份。</Notice>
      </div>
    );
  } else if (pending) {
    body = (
      <div className="finance-exit__pending">
        <p className="finance-exit__amount"><span>本次整笔结清收益</span><strong>{amountText}</strong></p>
        <p><strong>申请结果待确认</strong></p>
        <p>请核对原请求；关闭弹窗不会撤销服务端已收到的申请。</p>
        <p>{`请求编号：${pending.requestId}`}</p>
      </div>
    );
  } else if (precheck) {
    body = (
      <div className="finance-exit__check">
        <p className="finance-exit__amount"><span>本次整笔结清收益</span><strong>{amountText}</strong></p>
        <p>按当前可用收益实额申请，不受普通提现100元门槛限制。</p>
        <p>{`收款账户：${accountText(precheck.payee) || "尚未设置"}`}</p>
        {precheck.blockers.length ? <ul className="finance-exit__blockers">{precheck.blockers.map((entry) => <li key={entry.code + entry.message}>{entry.message}</li>)}</ul> : null}
        {!precheck.canSettle ? <Button onClick={() => void runPrecheck()} disabled={loading}>重新核查</Button> : null}
      </div>
    );
  } else if (loading) {
    body = <p role="status">正在核对收益、未结订单及收款账户…</p>;
  } else {
    body = <Button onClick={() => void runPrecheck()}>重新读取</Button>;
  }
  const showForm = !shownResult && (precheck !== null || pending !== null);
  return (
    <Dialog
      open
      eyebrow="WITHDRAWAL / CLOSURE"
      title="注销结清收益"
      description="将本人当前全部可用收益申请提现，金额不足100元也可申请。仍需管理员审核和实际打款，不会直接注销打手。"
      onClose={close}
      closeButton="关闭弹窗"
      closeDisabled={busy}
      closeOnBackdrop={false}
      className="orvex-overlay orvex-overlay--modal finance-dialog finance-exit"
    >
      {loading && (precheck || pending) ? <p role="status">正在核对收益、未结订单及收款账户…</p> : null}
      {body}
      {showForm ? (
        <>
          <Notice>用于计划注销打手前结清收益。提交后仍需管理员审核与实际打款，不会直接注销；到账前保留打手身份和资金入口。</Notice>
          <Field label="注销结清说明（必填）" error={noteError}>
            <TextArea ref={noteRef} value={pending ? pending.note : note} maxLength={200} placeholder="例如：计划注销打手，申请结清剩余收益" disabled={pending !== null || busy} onChange={(event) => setNote(event.target.value)} />
          </Field>
        </>
      ) : null}
      {error ? <p className="finance-form__failure" role="alert">{error}</p> : null}
      <div className="finance-dialog__actions">
        <Button onClick={close} disabled={busy}>{shownResult ? "完成" : "关闭"}</Button>
        {shownResult ? null : pending ? (
          <>
            <Button onClick={() => void queryReceipt(pending)} disabled={busy}>{busy ? "正在核对…" : "查询原申请"}</Button>
            {notFound ? <Button variant="primary" onClick={() => void submit()} disabled={busy}>按原请求继续</Button> : null}
          </>
        ) : (
          <Button variant="primary" onClick={() => void submit()} disabled={!precheck?.canSettle || loading || busy}>提交整笔结清申请</Button>
        )}
      </div>
    </Dialog>
  );
}
