import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Field, Notice, TextArea, TextInput, formatTime } from "../../../foundation/components";
import { useFrameActions, useFrameLocation, useOrder, type Row } from "../../../foundation/frame";
import { OVERLAYS, useWorkerActions } from "../../frame";
import { CrewPanel } from "../pool/Taking";
import { requiredCount } from "../pool/rules";
import { EvidencePicker, SingleEvidence } from "./Evidence";
import { sent, type EvidenceFile } from "./evidence";
import "./order.css";

export const NEED_EVIDENCE = "请添加至少一份凭证";
const MAX_TEXT = 200;

/** The roster and the notice that head the start, completion and resubmit dialogs. */
function CrewNotice({ order }: { order: Row }) {
  return (
    <>
      <CrewPanel order={order} />
      <Notice tone="info">
        {requiredCount(order) === 2 ? "两位打手共同服务；结单按整单提交，客户验收一次。个人收入由平台配置。" : "本单由一位打手服务，按订单提交结单。"}
        {order.source === "offline" ? "本单由发单客服代线下客户验收。" : ""}
      </Notice>
    </>
  );
}

function useSubmitting() {
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);
  useEffect(() => () => { alive.current = false; }, []);
  const run = async (task: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await task();
    } finally {
      if (alive.current) setBusy(false);
    }
  };
  return { busy, run };
}

function Actions({ submit, busy, disabled }: { submit: string; busy: boolean; disabled?: boolean }) {
  const { close } = useFrameActions();
  return (
    <div className="orvex-overlay-form__actions">
      <Button onClick={close}>取消</Button>
      <Button type="submit" variant="primary" disabled={busy || disabled}>{submit}</Button>
    </div>
  );
}

function StartService({ order }: { order: Row }) {
  const { applyAction } = useWorkerActions();
  const { busy, run } = useSubmitting();
  const description = OVERLAYS.find((def) => def.id === "start-service")?.description;
  const protectedAt = order.priceProtectedStartAt && !order.serviceStarted ? formatTime(order.priceProtectedStartAt) : null;
  return (
    <form className="orvex-overlay-form" noValidate onSubmit={(event) => { event.preventDefault(); void run(() => applyAction("start-service", { files: [] })); }}>
      {description ? <Notice tone="info">{description}</Notice> : null}
      {protectedAt && protectedAt !== "—" ? <Notice tone="warning" icon="clock">{`本单按预约时段计价，最早可在 ${protectedAt}（北京时间）开工。`}</Notice> : null}
      <CrewNotice order={order} />
      <Actions submit="确认开始" busy={busy} />
    </form>
  );
}

function Progress() {
  const { applyAction } = useWorkerActions();
  const { busy, run } = useSubmitting();
  const [percent, setPercent] = useState<string | null>(null);
  const [note, setNote] = useState("");
  const [file, setFile] = useState<EvidenceFile | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const found: Record<string, string> = {};
    if (percent !== null) {
      const n = Number(percent.trim());
      if (percent.trim() === "" || !Number.isFinite(n) || n < 0) found["进度百分比"] = percent.trim() === "" ? "请填写进度百分比" : "请输入有效的非负数字";
      else if (n > 100) found["进度百分比"] = "比例不能超过100%";
    }
    if (!note.trim()) found["本次进展"] = "请填写本次进展";
    setErrors(found);
    if (Object.keys(found).length) return;
    void run(() => applyAction("progress", { 进度百分比: percent === null ? 80 : percent.trim(), 本次进展: note.trim(), 阶段凭证: "", files: file ? [sent(file)] : [] }));
  };
  return (
    <form className="orvex-overlay-form" noValidate onSubmit={submit}>
      <Field label="进度百分比" error={errors["进度百分比"]}>
        <TextInput type="number" inputMode="decimal" value={percent ?? "80"} onChange={(event) => setPercent(event.target.value)} />
      </Field>
      <Field label="本次进展" error={errors["本次进展"]} help={`${note.length}/${MAX_TEXT}`}>
        <TextArea rows={3} value={note} maxLength={MAX_TEXT} placeholder="请输入本次进展" onChange={(event) => setNote(event.target.value.slice(0, MAX_TEXT))} />
      </Field>
      <SingleEvidence
        label="阶段凭证"
        value={file}
        error={errors["阶段凭证"]}
        onChange={(next) => { setFile(next); setErrors(({ 阶段凭证: _gone, ...rest }) => rest); }}
        onError={(message) => setErrors((current) => ({ ...current, 阶段凭证: message }))}
      />
      <Actions submit="发布进度" busy={busy} />
    </form>
  );
}

function Completion({ order, id }: { order: Row; id: "completion" | "resubmit" }) {
  const { applyAction } = useWorkerActions();
  const { busy, run } = useSubmitting();
  const textLabel = id === "completion" ? "结单说明" : "补充说明";
  const fileLabel = id === "completion" ? "结单凭证" : "补充凭证";
  const [note, setNote] = useState("");
  const [files, setFiles] = useState<EvidenceFile[]>([]);
  const [reading, setReading] = useState(false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (reading) return;
    const found: Record<string, string> = {};
    if (!note.trim()) found[textLabel] = `请填写${textLabel}`;
    if (files.length === 0) found[fileLabel] = NEED_EVIDENCE;
    setErrors(found);
    if (Object.keys(found).length) return;
    void run(() => applyAction(id, { [textLabel]: note.trim(), [fileLabel]: "", files: files.map(sent) }));
  };
  return (
    <form className="orvex-overlay-form" noValidate onSubmit={submit}>
      <CrewNotice order={order} />
      <Field label={textLabel} error={errors[textLabel]} help={`${note.length}/${MAX_TEXT}`}>
        <TextArea rows={3} value={note} maxLength={MAX_TEXT} placeholder={`请输入${textLabel}`} onChange={(event) => setNote(event.target.value.slice(0, MAX_TEXT))} />
      </Field>
      <EvidencePicker
        label={fileLabel}
        files={files}
        reading={reading}
        error={errors[fileLabel]}
        onReading={setReading}
        onFiles={(next) => { setFiles(next); setErrors(({ [fileLabel]: _gone, ...rest }) => rest); }}
        onError={(message) => setErrors((current) => ({ ...current, [fileLabel]: message }))}
      />
      <Actions submit={reading ? "正在读取凭证…" : id === "completion" ? "提交验收" : "重新提交"} busy={busy} disabled={reading} />
    </form>
  );
}

/** The bodies of the order view's own action dialogs, chosen by the open overlay. */
export default function ActionBody() {
  const { params } = useFrameLocation();
  const order = useOrder();
  if (!order) return null;
  switch (params.overlay) {
    case "start-service": return <StartService order={order} />;
    case "progress": return <Progress />;
    case "completion": return <Completion order={order} id="completion" />;
    case "resubmit": return <Completion order={order} id="resubmit" />;
    default: return null;
  }
}
