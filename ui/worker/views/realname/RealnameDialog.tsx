import { useEffect, useRef, useState, type FormEvent } from "react";
import { ApiError, apiRequest, runtimeIdentity } from "../../../foundation/api";
import { Badge, Button, Checkbox, Dialog, Field, Notice, TextInput } from "../../../foundation/components";
import { markDraft } from "../../../foundation/session";
import { QrImage } from "./QrImage";
import {
  bodyOf, dropPendingRequest, idNumberProblem, introText, keepPendingRequest, newRequestId, NOT_CONFIGURED, readPendingRequest, settlesAwaiting,
  shanghaiTime, statusLabel, typedIdNumber, UNCONFIRMED_CREATE, UNCONFIRMED_RESTART, type Row,
} from "./rules";
import "./realname.css";

const WRITE_DEADLINE_MS = 15_000;
const RUNTIME_ERROR = "无法识别设备运行环境，请重新打开软件。";

export interface RealnameDialogProps {
  accountId: string;
  state: Row | null;
  error: string;
  busy: boolean;
  accept: (state: Row) => void;
  refresh: () => Promise<unknown>;
  onClose: () => void;
}

type Question = "" | "close" | "restart";

function isRow(value: unknown): value is Row {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** No status (time-out, lost connection) or a 5xx: the write may have happened. */
function unconfirmed(failure: unknown): boolean {
  return !(failure instanceof ApiError) || failure.status >= 500;
}

function messageOf(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : "请求失败，请稍后重试";
}

export function RealnameDialog({ accountId, state, error, busy, accept, refresh, onClose }: RealnameDialogProps) {
  const [name, setName] = useState("");
  const [idNumber, setIdNumber] = useState("");
  const [consent, setConsent] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [localError, setLocalError] = useState("");
  const [refill, setRefill] = useState(false);
  const [question, setQuestion] = useState<Question>("");
  const [awaiting, setAwaiting] = useState(false);
  const [runtime, setRuntime] = useState<"" | "desktop" | "mobile">("");
  const [runtimeError, setRuntimeError] = useState("");
  // The filling's requestId; a creation left unconfirmed earlier in this window is resumed.
  const requestId = useRef(readPendingRequest(accountId) || newRequestId());
  const writes = useRef<AbortController | null>(null);
  const nameRef = useRef<HTMLInputElement | null>(null);
  const restartRef = useRef<HTMLButtonElement | null>(null);
  const mounted = useRef(true);

  markDraft(Boolean(name || idNumber) || submitting);

  useEffect(() => {
    mounted.current = true;
    runtimeIdentity().then(
      (answer) => {
        if (!mounted.current) return;
        if (typeof answer?.mobile !== "boolean") setRuntimeError(RUNTIME_ERROR);
        else setRuntime(answer.mobile ? "mobile" : "desktop");
      },
      (failure: unknown) => mounted.current && setRuntimeError(messageOf(failure) || RUNTIME_ERROR),
    );
    return () => {
      mounted.current = false;
      writes.current?.abort();
    };
  }, []);

  useEffect(() => {
    if (!awaiting || !settlesAwaiting(state)) return;
    setAwaiting(false);
    setLocalError("");
  }, [awaiting, state]);

  const verified = state?.verified === true;
  const configured = state?.configured !== false;
  const body = bodyOf(state, question, refill);
  // The service checks the number too; this spares a round trip for a mistyped one.
  const idProblem = idNumber.length === 18 ? idNumberProblem(idNumber) : "";
  const canSubmit = runtime !== "" && consent && name.trim() !== "" && idNumber.length === 18 && !idProblem && !submitting && configured;

  const startRefill = () => {
    setRefill(true);
    setLocalError("");
    requestId.current = newRequestId();
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (submitting || !consent || !canSubmit) return;
    const controller = new AbortController();
    writes.current = controller;
    setSubmitting(true);
    setLocalError("");
    setAwaiting(false);
    const id = requestId.current;
    keepPendingRequest(accountId, id);
    try {
      const answer = await apiRequest("/api/worker/realname", {
        method: "POST",
        body: { realName: name.trim(), idNumber: typedIdNumber(idNumber), consent: true, requestId: id },
        signal: controller.signal,
        timeoutMs: WRITE_DEADLINE_MS,
      });
      if (!mounted.current) return;
      if (!isRow(answer)) throw new Error(UNCONFIRMED_CREATE);
      dropPendingRequest(accountId);
      accept(answer);
      setRefill(false);
      setName("");
      setIdNumber("");
      setConsent(false);
    } catch (failure) {
      if (!mounted.current) return;
      if (unconfirmed(failure)) {
        // The same requestId stays, so a repeat is applied once; meanwhile the status is read.
        setName("");
        setIdNumber("");
        setConsent(false);
        setRefill(false);
        setLocalError(UNCONFIRMED_CREATE);
        setAwaiting(true);
        void refresh();
      } else {
        dropPendingRequest(accountId);
        setLocalError(messageOf(failure));
      }
    } finally {
      if (mounted.current) setSubmitting(false);
    }
  };

  const restart = async () => {
    const attemptId = state?.attemptId;
    if (typeof attemptId !== "string" || !attemptId || submitting) return;
    setQuestion("");
    const controller = new AbortController();
    writes.current = controller;
    setSubmitting(true);
    try {
      const answer = await apiRequest("/api/worker/realname/restart", {
        method: "POST", body: { attemptId, consent: true }, signal: controller.signal, timeoutMs: WRITE_DEADLINE_MS,
      });
      if (!mounted.current) return;
      if (!isRow(answer)) throw new Error(UNCONFIRMED_RESTART);
      accept(answer);
      startRefill();
    } catch (failure) {
      if (!mounted.current) return;
      setLocalError(failure instanceof Error && failure.name === "TimeoutError" ? UNCONFIRMED_RESTART : messageOf(failure));
      setAwaiting(true);
      void refresh();
    } finally {
      if (mounted.current) setSubmitting(false);
    }
  };

  const requestClose = () => {
    if (submitting) return;
    if (question) {
      setQuestion("");
      return;
    }
    if (name || idNumber) {
      setQuestion("close");
      return;
    }
    onClose();
  };

  const keepGoing = () => {
    const was = question;
    setQuestion("");
    // Focus goes back to where the worker came from once the body is drawn again.
    window.setTimeout(() => (was === "restart" ? restartRef.current : nameRef.current)?.focus(), 0);
  };

  const shownError = verified ? "" : localError || error || runtimeError;
  const footer = question ? null : (
    <>
      <Button onClick={requestClose} disabled={submitting}>{verified ? "完成" : "稍后认证"}</Button>
      {body === "form" ? (
        <Button variant="primary" type="submit" form="orvex-realname-form" disabled={!canSubmit}>
          {submitting ? "正在提交…" : "生成支付宝认证二维码"}
        </Button>
      ) : !verified ? (
        <Button variant="primary" onClick={() => void refresh()} disabled={busy || submitting}>
          {busy ? "正在查询…" : "刷新认证状态"}
        </Button>
      ) : null}
    </>
  );

  return (
    <Dialog
      open
      eyebrow="IDENTITY VERIFICATION"
      title="实名认证"
      description="使用本人姓名和身份证号码申请支付宝身份验证，通过后才能接新单。"
      onClose={requestClose}
      closeButton="关闭实名认证"
      closeDisabled={submitting}
      className="orvex-realname"
      footer={
        <div className="orvex-realname__footer">
          <span className="orvex-realname__note">认证结果自动更新</span>
          <div className="orvex-realname__buttons">{footer}</div>
        </div>
      }
    >
      {question ? null : (
        <div className="orvex-realname__intro">
          <div>
            <strong>支付宝身份验证</strong>
            <p>{introText(state)}</p>
          </div>
          <Badge tone={verified ? "green" : "amber"}>{statusLabel(state?.status)}</Badge>
        </div>
      )}
      {!question && shownError ? <p role="alert" className="orvex-realname__error">{shownError}</p> : null}
      {!question && !configured && !verified ? <Notice tone="warning" icon="alert">{NOT_CONFIGURED}</Notice> : null}

      {body === "question" ? (
        <div className="orvex-realname__question" role="group" aria-labelledby="orvex-realname-question">
          <h3 id="orvex-realname-question">{question === "close" ? "放弃未提交的实名资料？" : "重新填写认证资料？"}</h3>
          <p>
            {question === "close"
              ? "关闭后会清除当前尚未提交的姓名和证件号码。"
              : "此操作会结束本次等待状态。你再次确认并提交资料后，才会创建新的支付宝身份验证。"}
          </p>
          <div className="orvex-realname__buttons">
            <Button onClick={keepGoing}>继续当前操作</Button>
            {question === "close" ? (
              <Button variant="danger" onClick={() => { setQuestion(""); onClose(); }}>放弃并关闭</Button>
            ) : (
              <Button variant="danger" onClick={() => void restart()} disabled={submitting}>确认重新填写</Button>
            )}
          </div>
        </div>
      ) : null}

      {body === "success" ? (
        <div className="orvex-realname__success">
          <h3>实名认证已通过</h3>
          <p>你已完成支付宝身份验证。</p>
          <dl>
            <dt>认证姓名</dt><dd>{typeof state?.maskedName === "string" && state.maskedName ? state.maskedName : "已验证"}</dd>
            <dt>身份证号</dt><dd>{typeof state?.maskedId === "string" && state.maskedId ? state.maskedId : "已验证"}</dd>
            <dt>认证时间</dt><dd>{shanghaiTime(state?.verifiedAt)}</dd>
          </dl>
          <p>
            {state?.canAcceptOrders === true
              ? state.depositExempt === true ? "实名认证已通过，后台已设免押金，可按服务资质接单。" : "实名认证及保证金均已达标，可按服务资质接单。"
              : typeof state?.acceptanceBlockedReason === "string" && state.acceptanceBlockedReason
                ? state.acceptanceBlockedReason
                : "接单前还需核验押金要求、服务资质和账号状态。"}
          </p>
        </div>
      ) : null}

      {body === "waiting" && state ? (
        runtime === "" ? (
          <p role="status">正在准备认证方式…</p>
        ) : typeof state.qrUrl === "string" && state.qrUrl ? (
          <div className="orvex-realname__waiting">
            <div className="orvex-realname__qr">
              <QrImage path={state.qrUrl} />
              <span>打开支付宝扫一扫</span>
            </div>
            <div>
              <p role="status">{typeof state.message === "string" && state.message ? state.message : "请用手机支付宝完成验证，当前窗口会自动更新。"}</p>
              <ol>
                <li>打开手机支付宝</li>
                <li>扫一扫左侧二维码</li>
                <li>完成验证，等待自动更新</li>
              </ol>
              {state.expiresAt ? <p>有效期至 {shanghaiTime(state.expiresAt)}</p> : null}
              <button ref={restartRef} type="button" className="orvex-realname__link" onClick={() => setQuestion("restart")}>
                资料填错了？重新填写认证
              </button>
            </div>
          </div>
        ) : (
          <div className="orvex-realname__waiting">
            <div>
              {typeof state.message === "string" && state.message ? <p>{state.message}</p> : null}
              <p role="status">正在确认原认证请求</p>
              <p>查询会继续使用原认证记录。</p>
            </div>
          </div>
        )
      ) : null}

      {body === "form" ? (
        <form id="orvex-realname-form" className="orvex-realname__form" onSubmit={(event) => void submit(event)} noValidate>
          <Field label="真实姓名" required>
            <TextInput
              ref={nameRef}
              name="realName"
              autoFocus
              maxLength={40}
              value={name}
              placeholder="填写身份证上的本人姓名"
              onChange={(event) => setName(event.target.value)}
            />
          </Field>
          <Field label="身份证号码" required error={idProblem || undefined}>
            <TextInput
              name="idNumber"
              type="password"
              autoComplete="off"
              maxLength={18}
              value={idNumber}
              placeholder="填写本人18位居民身份证号码"
              onChange={(event) => setIdNumber(typedIdNumber(event.target.value).slice(0, 18))}
            />
          </Field>
          <Checkbox
            checked={consent}
            onChange={(event) => setConsent(event.target.checked)}
            label="我确认使用本人身份，并同意将姓名和身份证号提交至支付宝完成身份验证。"
          />
          <details>
            <summary>身份信息使用说明</summary>
            <p>姓名和身份证号码仅用于向支付宝申请本次身份验证。平台保存脱敏身份信息和认证结果，完整身份证号码不会展示在平台资料中；人脸验证由你在支付宝内完成。</p>
          </details>
        </form>
      ) : null}

      {body === "result" && state ? (
        <div className="orvex-realname__result">
          <h3>{statusLabel(state.status)}</h3>
          <p>{typeof state.message === "string" && state.message ? state.message : "请核对本人资料后重新认证。"}</p>
          <Button variant="primary" onClick={startRefill}>重新填写认证</Button>
        </div>
      ) : null}

      {body === "loading" ? <p role="status">正在读取认证状态…</p> : null}
    </Dialog>
  );
}
