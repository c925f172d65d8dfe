// Pieces the finance views share: the settlement timing cell, the figures, and the list of
// rewards and deductions with the deduction appeal.
import { useRef, useState, type ReactNode } from "react";
import { apiRequest } from "../../../foundation/api";
import { Badge, Button, Field, Notice, Panel, Stat, Stats, TextArea } from "../../../foundation/components";
import { loadErrorText } from "../../../foundation/feature-data";
import { markDraft } from "../../../foundation/session";
import { ProofImage } from "./dialogs";
import { useFinanceHost } from "./host";
import { centsText, textOf, timeText, timingCell, withdrawableFigure, type Row } from "./rules";

export function TimingCell({ row }: { row: Row }) {
  const cell = timingCell(row);
  return (
    <span className="finance-timing">
      <strong>{cell.bold}</strong>
      <small>{cell.small}</small>
    </span>
  );
}

export function Figures({ items }: { items: Array<{ label: string; value: ReactNode; detail: string; accent?: boolean }> }) {
  return (
    <Stats>
      {items.map((item) => <Stat key={item.label} label={item.label} value={item.value} detail={item.detail} icon="wallet" accent={item.accent} />)}
    </Stats>
  );
}

/** The withdrawable figure with its detail text. */
export function withdrawableItem(state: Row, fallbackDetail: string) {
  const figure = withdrawableFigure(state);
  const balance = (state.balance ?? {}) as Row;
  const debt = typeof balance.debt === "number" && balance.debt > 0;
  const detail = debt ? "后续入账优先抵扣欠额" : state.depositWithdrawalBlocked === true ? "保证金待处理，暂不可提现" : fallbackDetail;
  return { label: figure.label, value: <>{centsText(figure.cents)}{figure.held ? <span className="finance-held">（保留）</span> : null}</>, detail, accent: true };
}

export const APPEAL_IMAGE_ERROR = "请上传不超过 2 MB 的 PNG、JPEG 或 WebP 图片";
const APPEAL_TYPES = new Set(["image/png", "image/jpeg", "image/webp"]);
const MAX_APPEAL_BYTES = 2 * 1024 * 1024;

/** The appeal image is checked before anything is read or sent. */
export function appealImageError(file: { size: number; type: string } | null): string {
  if (!file) return "";
  return file.size > MAX_APPEAL_BYTES || !APPEAL_TYPES.has(file.type) ? APPEAL_IMAGE_ERROR : "";
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("无法读取这张图片")));
    reader.onerror = () => reject(new Error("无法读取这张图片"));
    reader.readAsDataURL(file);
  });
}

function AppealForm({ row, onDone, onCancel, onEdited }: { row: Row; onDone: () => void; onCancel: () => void; onEdited: (edited: boolean) => void }) {
  const [text, setText] = useState("");
  const [file, setFile] = useState<File | null>(null);
  const [error, setError] = useState("");
  const [sending, setSending] = useState(false);
  const running = useRef(false);
  const textRef = useRef<HTMLTextAreaElement | null>(null);
  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (running.current) return;
    if (!text.trim()) {
      setError("请填写扣款申诉说明");
      textRef.current?.focus();
      return;
    }
    const imageError = appealImageError(file);
    if (imageError) {
      setError(imageError);
      return;
    }
    running.current = true;
    setSending(true);
    setError("");
    try {
      let attached: { name: string; data: string } | null = null;
      if (file) {
        try {
          attached = { name: file.name, data: await readDataUrl(file) };
        } catch {
          setError("无法读取这张图片");
          return;
        }
      }
      await apiRequest("/api/requests", { method: "POST", body: { kind: "扣款申诉", target: textOf(row.id), description: text.trim(), file: attached } });
      onEdited(false);
      onDone();
    } catch (failure) {
      setError(loadErrorText(failure));
    } finally {
      running.current = false;
      setSending(false);
    }
  };
  markDraft(sending);
  return (
    <form noValidate className="finance-form finance-appeal" onSubmit={(event) => void submit(event)} aria-label="扣款申诉">
      <Field label="扣款申诉说明" required>
        <TextArea ref={textRef} value={text} maxLength={700} onChange={(event) => { setText(event.target.value); onEdited(true); }} />
      </Field>
      <Field label="补充申诉凭证">
        <input type="file" accept="image/png,image/jpeg,image/webp" onChange={(event) => { setFile(event.target.files?.[0] ?? null); onEdited(true); }} />
      </Field>
      {error ? <p className="finance-form__failure" role="alert">{error}</p> : null}
      <div className="finance-dialog__actions">
        <Button type="submit" variant="primary" disabled={sending}>{sending ? "正在提交…" : "提交扣款申诉"}</Button>
        <Button type="button" onClick={() => { onEdited(false); onCancel(); }} disabled={sending}>取消填写</Button>
      </div>
    </form>
  );
}

function AdjustmentDetail({ row }: { row: Row }) {
  const { refresh } = useFinanceHost();
  const [appealing, setAppealing] = useState(false);
  const [edited, setEdited] = useState(false);
  markDraft(edited && !row.appeal);
  const deduction = textOf(row.kind).endsWith("扣款");
  return (
    <div className="finance-adjustment">
      <p>{[textOf(row.kind), centsText(row.cents), textOf(row.reason)].join(" · ")}</p>
      {row.hasProof === true ? <ProofImage path={`/api/finance/adjustments/${encodeURIComponent(textOf(row.id))}/proof`} label="奖扣凭证" /> : null}
      {row.appeal ? <Notice>{`${textOf(row.appeal)}${row.reply ? ` · ${textOf(row.reply)}` : ""}`}</Notice> : null}
      {deduction && !row.appeal ? (
        appealing
          ? <AppealForm row={row} onEdited={setEdited} onCancel={() => setAppealing(false)} onDone={() => { setAppealing(false); refresh(); }} />
          : <Button onClick={() => setAppealing(true)}>扣款申诉</Button>
      ) : null}
    </div>
  );
}

/** "我的奖扣记录": the rows the view passes (deposit rows on the deposit view, the rest on income). */
export function Adjustments({ rows }: { rows: Row[] }) {
  const [open, setOpen] = useState<string | null>(null);
  return (
    <Panel title="我的奖扣记录">
      {rows.length === 0 ? <p>暂无奖扣记录</p> : (
        <table className="finance-table">
          <caption className="ui-visually-hidden">我的奖扣记录</caption>
          <thead><tr><th scope="col">类型</th><th scope="col">金额</th><th scope="col">日期</th><th scope="col">原因</th><th scope="col">申诉进度</th><th scope="col">操作</th></tr></thead>
          <tbody>
            {rows.map((row) => {
              const id = textOf(row.id);
              return [
                <tr key={id}>
                  <td><Badge tone={textOf(row.kind).endsWith("扣款") ? "red" : "green"}>{textOf(row.kind)}</Badge></td>
                  <td>{centsText(row.cents)}</td>
                  <td>{timeText(row.time)}</td>
                  <td>{textOf(row.reason)}</td>
                  <td>{textOf(row.appeal) || "—"}</td>
                  <td><Button variant="ghost" aria-expanded={open === id} onClick={() => setOpen(open === id ? null : id)}>奖扣详情</Button></td>
                </tr>,
                open === id ? <tr key={`${id}-detail`}><td colSpan={6}><AdjustmentDetail row={row} /></td></tr> : null,
              ];
            })}
          </tbody>
        </table>
      )}
    </Panel>
  );
}
