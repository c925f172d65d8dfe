import { useMemo } from "react";
import {
  Avatar, Badge, badgeTone, Button, EmptyState, formatTime, KeyValueList, Notice, orderQuantity, PageHeading, Panel, Progress, tierLabel, Timeline,
} from "../../../foundation/components";
import { useFrameActions, useOrder, useWorkspaceRecord, type Row } from "../../../foundation/frame";
import { useCatalog, usePeople, usePlayerActions } from "../../frame";
import { availableActions, moneyLines, normaliseRoster, orderRulesTable, repeatPlan, statusBanner, type Roster } from "./rules";
import "./order.css";

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function hasFiles(value: unknown): boolean {
  return Array.isArray(value) && value.length > 0;
}

/** The roster block: one slot per required worker. */
export function RosterBlock({ roster, people }: { roster: Roster; people: readonly Row[] }) {
  const complete = roster.accepted === roster.required;
  return (
    <div className="order-roster">
      <p className="order-roster__head">
        <span>{`${roster.required}人接单`}</span>
        <span className={complete ? "order-roster__done" : undefined}>{`已确认 ${roster.accepted}/${roster.required}`}</span>
      </p>
      <ul className="order-roster__slots">
        {Array.from({ length: roster.required }, (_, index) => {
          const person = roster.participants[index];
          if (!person) {
            return (
              <li key={index} className="order-roster__slot is-empty">
                <span aria-hidden="true">{index + 1}</span>
                <strong>待补齐打手</strong>
                <small>空缺名额</small>
                <span aria-hidden="true">+</span>
              </li>
            );
          }
          const worker = people.find((w) => person.id && text(w.id) === person.id) ?? people.find((w) => text(w.name) === person.name);
          const accepted = person.status === "accepted";
          return (
            <li key={index} className="order-roster__slot">
              <Avatar src={worker ? text(worker.image || worker.avatar) : undefined} name={person.name} size={36} />
              <strong>{person.name}</strong>
              <small>{accepted ? "已接受订单" : "等待本人确认"}</small>
              <span aria-hidden="true">{accepted ? "✓" : "…"}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

/** 订单详情: the selected order with its sections and the player's operations. */
export default function OrderView() {
  const order = useOrder();
  const { go, open } = useFrameActions();
  if (!order) {
    return <EmptyState title="请先选择订单" text="可在我的订单中查看全部订单。" action={<Button onClick={() => go("user/orders")}>查看我的订单</Button>} />;
  }
  return <OrderPage order={order} go={go} open={open} />;
}

function OrderPage({ order, go, open }: { order: Row; go: (target: string, params?: Record<string, string>) => void; open: (overlay: string, params?: Record<string, string>) => void }) {
  const workspace = useWorkspaceRecord();
  const people = usePeople();
  const catalog = useCatalog();
  const { setMarketSelection } = usePlayerActions();
  const { notify } = useFrameActions();
  const id = text(order.id);
  const status = text(order.status);
  const roster = useMemo(() => normaliseRoster(order), [order]);
  const banner = statusBanner(order);
  const actions = availableActions(order);
  const reviews = Array.isArray(workspace.reviews) ? (workspace.reviews as Row[]) : [];
  const reviewed = reviews.some((review) => text(review?.order_id) === id);
  const openHere = (overlay: string) => open(overlay, { order: id });

  const repeat = () => {
    const plan = repeatPlan(order, catalog, people, tierLabel);
    if (plan.kind === "refused") {
      notify(plan.message, "error");
      if (plan.toHall) go("user/hall");
      return;
    }
    setMarketSelection(() => ({ service: plan.service, packageName: plan.packageName, server: plan.server }));
    go("user/checkout");
  };

  const acceptedTimes = order.participantTimes && typeof order.participantTimes === "object" ? Object.entries(order.participantTimes as Row) : [];
  const completion = order.completion && typeof order.completion === "object" ? (order.completion as Row) : null;
  const completionFiles = completion && Array.isArray(completion.files) ? (completion.files as Row[]) : [];
  const history = Array.isArray(order.history) && order.history.length > 0
    ? (order.history as unknown[][]).map((entry) => ({ title: text(entry?.[0]), time: formatTime(entry?.[1]), note: text(entry?.[2]) }))
    : [
        { title: "订单已创建", time: formatTime(order.createdAt), note: id },
        ...(order.paidAt ? [{ title: "支付成功", time: formatTime(order.paidAt), note: "已收到支付回执" }] : []),
      ];
  const info: Array<[string, string]> = [
    ["订单编号", id],
    ["服务项目", text(order.service)],
    ...(order.warrantyOf ? ([["订单类型", "免费售后补服务"], ["原订单", text(order.warrantyOf)]] as Array<[string, string]>) : []),
    ["游戏区服", text(order.server)],
    ["游戏昵称", text(order.nick) || text(order.user)],
    ["游戏 UID", text(order.gameUid) || "未填写"],
    ["预约时间", text(order.time) || "—"],
    ["服务数量", orderQuantity(order)],
    ["接单时间", acceptedTimes.length > 0 ? acceptedTimes.map(([name, time]) => `${name} ${formatTime(time)}`).join("、") : "等待打手确认"],
    ["实际开始", formatTime(order.startAt)],
    ["实际结束", formatTime(order.serviceEndedAt ?? completion?.time)],
    ["服务需求", text(order.note) || "未填写"],
    ...moneyLines(order),
  ];
  const none = !actions.cancel && !actions.rejectCompletion && !actions.refund && !actions.complaint && !actions.refundDetail;

  return (
    <div className="order-page">
      <PageHeading
        eyebrow={`ORDER / ${id}`}
        title="订单详情"
        subtitle={`${text(order.service)} · ${text(order.server)}`}
        actions={
          <>
            <Badge tone={badgeTone(status)}>{status}</Badge>
            <Button variant="secondary" onClick={() => go("user/chat", { order: id })}>订单沟通</Button>
          </>
        }
      />
      <Notice tone={status === "待验收" ? "warning" : "info"} icon="shield">
        <strong>{banner.title}</strong> {banner.text}
      </Notice>
      <div className="order-page__banner-actions">
        {banner.action === "acceptance" ? <Button variant="primary" onClick={() => openHere("acceptance")}>确认验收</Button> : null}
        {banner.action === "payment" ? <Button variant="primary" onClick={() => openHere("payment")}>立即支付</Button> : null}
        {banner.action === "renewal" ? <Button variant="primary" onClick={() => openHere("renewal")}>一键续单</Button> : null}
        {banner.action === "finished" ? (
          <>
            {reviewed ? <Button onClick={() => go("user/favorites")}>查看已发布评价</Button> : <Button variant="primary" onClick={() => openHere("review")}>评价服务</Button>}
            {roster.participants.map((p) => (
              <Button key={p.name} variant="secondary" onClick={() => open("gift-send", { name: p.name })}>{`打赏${p.name}`}</Button>
            ))}
            <Button variant="secondary" onClick={repeat}>再次下单</Button>
          </>
        ) : null}
      </div>
      <div className="order-page__grid">
        <div className="order-page__main">
          <Panel title="订单信息"><KeyValueList items={info} /></Panel>
          <Panel title="接单打手"><RosterBlock roster={roster} people={people} /></Panel>
          {hasFiles(order.requestProofs) ? (
            <Panel title="需求截图"><Button variant="secondary" onClick={() => openHere("attachment")}>查看需求截图</Button></Panel>
          ) : null}
          {hasFiles(order.progressProofs) ? (
            <Panel title="阶段凭证"><Button variant="secondary" onClick={() => openHere("attachment")}>查看阶段凭证</Button></Panel>
          ) : null}
          <Panel title="服务进度">
            <Progress value={Number(order.progress) || 0} label={`${Number(order.progress) || 0}%`} />
            <Timeline entries={history} />
          </Panel>
          <Panel title="结单凭证">
            {completion ? (
              <div className="order-page__completion">
                <Button variant="secondary" onClick={() => openHere("attachment")}>查看大图</Button>
                <p>{completionFiles.length > 1 ? `${completionFiles.length}份结单凭证` : text(completionFiles[0]?.name) || "结单材料"}</p>
                <p>{`${text(completion.worker)} · ${formatTime(completion.time)}`} <Badge tone="green">可查看</Badge></p>
                <p>{text(completion.description) || "未填写结单说明"}</p>
              </div>
            ) : (
              <EmptyState title="暂无结单凭证" text="服务完成后，打手将在此上传服务结果。" />
            )}
          </Panel>
        </div>
        <aside className="order-page__side">
          <Panel title="服务打手">
            <p>{roster.participants.map((p) => p.name).join("、") || "等待匹配打手"}</p>
            <p>{`${roster.required}人服务 · ${roster.participants.length}位已匹配`}</p>
            <Button variant="secondary" onClick={() => go("user/chat", { order: id })}>发送消息</Button>
          </Panel>
          {order.warrantyOrderId ? (
            <Panel title="售后补服务">
              <p>已开立免费补服务单。可在该单查看接单和履约进度。</p>
              <Button variant="secondary" onClick={() => go("user/order", { order: text(order.warrantyOrderId) })}>进入售后补服务单</Button>
            </Panel>
          ) : null}
          {order.warrantyOf ? (
            <Panel title="关联订单"><Button variant="secondary" onClick={() => go("user/order", { order: text(order.warrantyOf) })}>查看原订单</Button></Panel>
          ) : null}
          <Panel title="订单操作">
            <div className="order-page__operations">
              {actions.cancel ? <Button variant="danger" onClick={() => openHere("cancel-order")}>取消订单</Button> : null}
              {actions.rejectCompletion ? <Button variant="secondary" onClick={() => openHere("reject-completion")}>要求补充凭证</Button> : null}
              {actions.refund ? <Button variant="secondary" onClick={() => openHere("refund")}>申请退款</Button> : null}
              {actions.complaint ? <Button variant="secondary" onClick={() => openHere("complaint")}>申请平台介入</Button> : null}
              {actions.refundDetail ? <Button variant="secondary" onClick={() => openHere("refund-detail")}>查看售后处理记录</Button> : null}
              {none ? <p>{`订单处于${status}。`}</p> : null}
              <Button variant="ghost" onClick={() => go("user/payment", { order: id })}>支付记录</Button>
            </div>
          </Panel>
          <Panel title="本单服务约定"><KeyValueList items={orderRulesTable(order)} /></Panel>
          <Notice tone="info" icon="shield">订单内沟通与上传凭证可作为售后处理依据，请勿线下转账。</Notice>
        </aside>
      </div>
    </div>
  );
}
