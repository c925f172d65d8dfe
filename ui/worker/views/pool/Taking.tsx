import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { apiRequest, withTimeout } from "../../../foundation/api";
import { Avatar, Badge, Button, Field, Icon, Notice, Select, TextInput } from "../../../foundation/components";
import { loadErrorText } from "../../../foundation/feature-data";
import { useFrameActions, useFrameLocation, useOrder, type Row } from "../../../foundation/frame";
import { useWorkerActions } from "../../frame";
import { useActor } from "./OrderList";
import { acceptedCount, amountCents, quantityText, requiredCount, reservationOf, roster, teammateInvitationFor, yuan } from "./rules";
import "./pool.css";

export const OFFLINE_NOTICE = "本单由客服代线下客户发布，金额为订单总价。完成后由发单客服验收，按平台现有抽成与结算规则计算收入。";
export const LOCK_NOTICE = "确认后会为所选队友锁位5分钟，队友需本人确认。拒绝或超时后，名额继续保留，由你重新邀请或开放到大厅；不会替队友自动接单。";
export const PICK_TEAMMATE = "请先选择一位固定队友";

const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);

/** The crew roster panel: one slot per seat. */
export function CrewPanel({ order }: { order: Row }) {
  const required = requiredCount(order);
  const crew = roster(order);
  const accepted = acceptedCount(order);
  return (
    <section className="crew-panel" aria-label="接单打手">
      <p className="crew-panel__head"><strong>{`${required}人接单`}</strong><Badge tone={accepted >= required ? "green" : "amber"}>{`已确认 ${accepted}/${required}`}</Badge></p>
      <ul className="crew-panel__slots">
        {Array.from({ length: required }, (_, index) => {
          const entry = crew[index];
          return entry ? (
            <li key={entry.name}><Avatar name={entry.name} size={28} /><span>{entry.name}</span><small>{entry.status === "accepted" ? "已接受订单" : "等待本人确认"}</small></li>
          ) : (
            <li key={`empty-${index}`}><span aria-hidden="true">{index + 1}</span><span>待补齐打手</span><small>空缺名额</small></li>
          );
        })}
      </ul>
    </section>
  );
}

export function OfflineNotice({ order }: { order: Row }) {
  if (order.source !== "offline") return null;
  return (
    <Notice tone="info">
      <strong>客服线下单</strong> {OFFLINE_NOTICE}
      {` 发单客服：${String(order.publisherName ?? "平台客服")}`}
      {order.contact ? ` 客户联系方式：${String(order.contact)}` : ""}
    </Notice>
  );
}

/** The summary that heads the taking, dispatch and teammate dialogs. */
export function TakingSummary({ order }: { order: Row }) {
  const { actor } = useActor();
  const two = requiredCount(order) === 2;
  const cents = amountCents(order);
  const feeBps = typeof order.feeBps === "number" ? order.feeBps : null;
  const play = asRow(order.play);
  const terms = asRow(order.serviceTerms);
  const facts: Array<[string, ReactNode]> = [
    ["订单编号", String(order.id)],
    ["客户昵称", String(order.nick || order.user || "")],
    ["服务时间", String(order.time ?? "—")],
    ["服务数量", quantityText(order)],
    ["玩法", String(play?.name ?? play?.title ?? "按所选套餐履约")],
    ["服务要求", String(terms?.standard || "按已选套餐提供服务")],
  ];
  if (order.note) facts.push(["客户备注", String(order.note)]);
  facts.push(["订单金额", yuan(cents)]);
  facts.push(["平台服务费", feeBps !== null ? yuan(Math.round((cents * feeBps) / 10000)) : "验收时按约定核算"]);
  if (two) facts.push(["个人收入", "分配待配置"]);
  else facts.push(["预计收入", feeBps !== null ? yuan(Math.round((cents * (10000 - feeBps)) / 10000)) : typeof order.estimatedNetCents === "number" ? yuan(order.estimatedNetCents) : "验收时核算"]);
  return (
    <div className="taking-summary">
      <p><strong>{String(order.service ?? "")}</strong></p>
      <p>{[String(order.server ?? ""), quantityText(order)].filter(Boolean).join(" · ")}</p>
      <dl className="taking-facts">{facts.map(([term, value]) => <div key={term} style={{ display: "contents" }}><dt>{term}</dt><dd>{value}</dd></div>)}</dl>
      <CrewPanel order={order} />
      <OfflineNotice order={order} />
      <Notice tone="info">{`当前接单打手：${actor}。确认前请核对区服、时间与需求；人数齐且全部确认后才能开始服务。${two ? "双人个人收入待配置，订单总价不是每人的收入。" : ""}`}</Notice>
    </div>
  );
}

interface Candidate { id: string; name: string; status: string }

/** Search for a fixed teammate among the workers who could take this order. */
export function TeammatePicker({ orderId, chosen, onChoose, error }: { orderId: string; chosen: Candidate | null; onChoose: (next: Candidate | null) => void; error?: string }) {
  const [text, setText] = useState("");
  const [attempt, setAttempt] = useState(0);
  const [result, setResult] = useState<{ loading: boolean; error: string; items: Candidate[]; total: number }>({ loading: true, error: "", items: [], total: 0 });
  useEffect(() => {
    const controller = new AbortController();
    setResult((current) => ({ ...current, loading: true, error: "" }));
    const timer = setTimeout(() => {
      withTimeout((signal) => apiRequest(`/api/orders/${encodeURIComponent(orderId)}/teammates?q=${encodeURIComponent(text)}`, { signal }), { signal: controller.signal })
        .then((answer) => {
          const row = asRow(answer);
          const items = Array.isArray(row?.items) ? row.items.filter((item): item is Candidate => typeof asRow(item)?.id === "string").map((item) => ({ id: item.id, name: String(item.name ?? ""), status: String(item.status ?? "") })) : [];
          setResult({ loading: false, error: "", items, total: Number(row?.total) || items.length });
        })
        .catch((failure: unknown) => {
          if (!controller.signal.aborted) setResult({ loading: false, error: loadErrorText(failure), items: [], total: 0 });
        });
    }, 200);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [orderId, text, attempt]);
  return (
    <div className="teammate-picker">
      <Field label="固定队友" required error={error}>
        <TextInput value={text} maxLength={40} placeholder="输入打手名称搜索固定队友" aria-label="搜索队友名称" onChange={(event) => setText(event.target.value.slice(0, 40))} />
      </Field>
      {chosen ? <p>已选择：<strong>{chosen.name}</strong> <Button size="small" onClick={() => onChoose(null)}>取消选择</Button></p> : null}
      {result.loading ? <p role="status">正在查找可邀请的队友…</p> : result.error ? (
        <Notice tone="warning" icon="alert">{result.error} <Button size="small" onClick={() => setAttempt((n) => n + 1)}>重新查询队友</Button></Notice>
      ) : result.items.length === 0 ? <p>未找到符合条件的队友。请核对名称、实名、保证金和接单资格。</p> : (
        <div role="radiogroup" aria-label="可邀请的队友" className="teammate-picker__list">
          {result.items.map((item) => (
            <div key={item.id}>
              <label>
                <input type="radio" name="teammate" checked={chosen?.id === item.id} onChange={() => onChoose(item)} />
                <Avatar name={item.name} size={24} />
                <span>{item.name}</span>
                <small>{`符合本玩法接单条件 · ${item.status}`}</small>
              </label>
            </div>
          ))}
        </div>
      )}
      {!result.loading && result.total > 50 ? <p>当前显示前50位，请输入名称缩小搜索范围。</p> : null}
      <Notice tone="warning" icon="clock">{LOCK_NOTICE}</Notice>
    </div>
  );
}

function DialogForm({ submit, onSubmit, danger, children, extra }: { submit: string; onSubmit: () => Promise<void> | void; danger?: boolean; children?: ReactNode; extra?: ReactNode }) {
  const { close } = useFrameActions();
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);
  useEffect(() => () => { alive.current = false; }, []);
  const send = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    try {
      await onSubmit();
    } finally {
      if (alive.current) setBusy(false);
    }
  };
  return (
    <form className="orvex-overlay-form" onSubmit={(event) => void send(event)} noValidate>
      {children}
      <div className="orvex-overlay-form__actions">
        <Button onClick={close}>取消</Button>
        {extra}
        <Button type="submit" variant={danger ? "danger" : "primary"} disabled={busy}>{submit}</Button>
      </div>
    </form>
  );
}

function AcceptOrder({ order }: { order: Row }) {
  const { applyAction } = useWorkerActions();
  const [mode, setMode] = useState<"free" | "fixed">("free");
  const [mate, setMate] = useState<Candidate | null>(null);
  const [error, setError] = useState("");
  const [expected] = useState(() => (reservationOf(order)?.invitationId as string | undefined) ?? null);
  const choice = requiredCount(order) === 2 && roster(order).length === 0 && order.dispatchMode !== "manual" && !order.warrantyOf;
  return (
    <DialogForm
      submit="确认接单"
      onSubmit={async () => {
        if (choice && mode === "fixed") {
          if (!mate) {
            setError(PICK_TEAMMATE);
            return;
          }
          await applyAction("accept-order", { files: [], teammateId: mate.id, expectedInvitationId: expected });
          return;
        }
        await applyAction("accept-order", { files: [] });
      }}
    >
      <TakingSummary order={order} />
      {choice ? (
        <fieldset className="taking-choice">
          <legend>双人接单方式</legend>
          <label><input type="radio" name="pairing" checked={mode === "free"} onChange={() => setMode("free")} /> 自由匹配 <small>另一名打手由大厅接单</small></label>
          <label><input type="radio" name="pairing" checked={mode === "fixed"} onChange={() => setMode("fixed")} /> 邀请固定队友 <small>锁住名额，等待队友确认</small></label>
        </fieldset>
      ) : null}
      {choice && mode === "fixed" ? <TeammatePicker orderId={String(order.id)} chosen={mate} onChoose={(next) => { setMate(next); setError(""); }} error={error} /> : null}
    </DialogForm>
  );
}

function DispatchResponse({ order }: { order: Row }) {
  const { applyAction, open } = useWorkerActions();
  const { accountId } = useActor();
  const invitation = teammateInvitationFor(order, accountId);
  return (
    <DialogForm
      submit="接受派单"
      onSubmit={() => applyAction("dispatch-response", invitation ? { files: [], teammateInvitationId: invitation } : { files: [] })}
      extra={<Button variant="danger" onClick={() => open("reject-dispatch", { order: String(order.id) })}>拒绝派单</Button>}
    >
      <TakingSummary order={order} />
    </DialogForm>
  );
}

const REJECT_REASONS = ["时间冲突", "不适合该服务", "其他"];

function RejectDispatch({ order }: { order: Row }) {
  const { applyAction } = useWorkerActions();
  const { actor, accountId } = useActor();
  const [reason, setReason] = useState(REJECT_REASONS[0]);
  const invitation = teammateInvitationFor(order, accountId);
  return (
    <DialogForm submit="确认拒绝" danger onSubmit={() => applyAction("reject-dispatch", { 拒绝原因: reason, files: [], ...(invitation ? { teammateInvitationId: invitation } : {}) })}>
      <CrewPanel order={order} />
      <p>{`平台会记录 ${actor} 的拒单原因。`}</p>
      <Field label="拒绝原因"><Select options={REJECT_REASONS} value={reason} onChange={setReason} /></Field>
    </DialogForm>
  );
}

function InviteTeammate({ order }: { order: Row }) {
  const { applyAction } = useWorkerActions();
  const [mate, setMate] = useState<Candidate | null>(null);
  const [error, setError] = useState("");
  const [expected] = useState(() => (reservationOf(order)?.invitationId as string | undefined) ?? null);
  return (
    <DialogForm
      submit="发送队友邀请"
      onSubmit={async () => {
        if (!mate) {
          setError(PICK_TEAMMATE);
          return;
        }
        await applyAction("invite-teammate", { teammateId: mate.id, expectedInvitationId: expected, files: [] });
      }}
    >
      <TakingSummary order={order} />
      <TeammatePicker orderId={String(order.id)} chosen={mate} onChoose={(next) => { setMate(next); setError(""); }} error={error} />
    </DialogForm>
  );
}

function OpenSeat({ order }: { order: Row }) {
  const { applyAction } = useWorkerActions();
  const [expected] = useState(() => (reservationOf(order)?.invitationId as string | undefined) ?? null);
  return (
    <DialogForm submit="开放到大厅" onSubmit={() => applyAction("open-teammate-seat", { expectedInvitationId: expected, files: [] })}>
      <Notice tone="warning" icon="alert">确认后将取消尚未确认的队友邀请，剩余名额开放给大厅中的其他打手。已经确认的打手会保留。</Notice>
      <TakingSummary order={order} />
    </DialogForm>
  );
}

/** The bodies of the taking dialogs, chosen by the open overlay. */
export default function TakingBody() {
  const { params } = useFrameLocation();
  const order = useOrder();
  if (!order) return <p><Icon name="alert" size={16} /> 请先从列表选择订单</p>;
  switch (params.overlay) {
    case "accept-order": return <AcceptOrder order={order} />;
    case "dispatch-response": return <DispatchResponse order={order} />;
    case "reject-dispatch": return <RejectDispatch order={order} />;
    case "invite-teammate": return <InviteTeammate order={order} />;
    case "open-teammate-seat": return <OpenSeat order={order} />;
    default: return null;
  }
}
