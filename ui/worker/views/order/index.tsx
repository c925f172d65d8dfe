import { Badge, Button, EmptyState, KeyValueList, Notice, PageHeading, Panel, Progress, Timeline, formatTime } from "../../../foundation/components";
import { useFrameActions, useOrder, type Row } from "../../../foundation/frame";
import { useWorkerActions } from "../../frame";
import { useActor } from "../pool/OrderList";
import { CrewPanel, OfflineNotice } from "../pool/Taking";
import { amountCents, canFileRequests, crewStatus, incomeText, primaryAction, quantityText, requiredCount, reservationOf, roster, yuan } from "../pool/rules";
import { termsRows } from "./terms";
import "./order.css";

const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);
const list = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((entry): entry is Row => asRow(entry) !== null) : []);

const STATUS_HEADINGS: Record<string, string> = { 待验收: "服务已提交，请查看结单凭证", 服务中: "服务正在进行中", 待接单: "正在等待打手接单", 已完成: "本次服务已完成" };

function TeammatePanel({ order, accountId }: { order: Row; accountId: string }) {
  const { open } = useWorkerActions();
  const reservation = reservationOf(order);
  const actions = asRow(order.teammateActions);
  if (requiredCount(order) !== 2 || (!reservation && actions?.canInvite !== true)) return null;
  const status = String(reservation?.status ?? "");
  let text = "可邀请固定队友补齐空位；队友确认前，其他打手不能占用这个名额。";
  let tone: "info" | "warning" | "success" = "info";
  if (status === "pending") text = `${String(reservation?.leaderName ?? "")} 已邀请 ${String(reservation?.teammateName ?? "")}，名额已锁定。 请在 ${formatTime(reservation?.expiresAt)} 前确认。`;
  else if (status === "declined" || status === "expired") {
    text = `队友${status === "declined" ? "已拒绝邀请" : "邀请已超时"}，名额继续保留。可重新邀请，或开放给大厅中的其他打手。`;
    tone = "warning";
  } else if (status === "confirmed") {
    text = "固定队友已确认。人数齐后即可开始服务。";
    tone = "success";
  } else if (status === "opened") text = "剩余名额已开放到接单大厅。";
  const id = String(order.id);
  return (
    <Panel title="固定队友">
      <Notice tone={tone}>{text}</Notice>
      <div className="order-actions">
        {actions?.canInvite === true ? <Button variant="primary" onClick={() => open("invite-teammate", { order: id })}>{status === "pending" ? "重新选择队友" : "邀请固定队友"}</Button> : null}
        {actions?.canOpen === true ? <Button onClick={() => open("open-teammate-seat", { order: id })}>开放给大厅</Button> : null}
        {status === "pending" && String(reservation?.teammateId) === accountId ? <Button variant="primary" onClick={() => open("dispatch-response", { order: id })}>处理队友邀请</Button> : null}
      </div>
    </Panel>
  );
}

function History({ order }: { order: Row }) {
  const entries = Array.isArray(order.history) ? order.history.filter(Array.isArray) : [];
  const offline = order.source === "offline";
  const status = String(order.status ?? "");
  const fallback = [
    { title: `订单 ${status}`, time: formatTime(order.createdAt), note: status === "服务中" ? "已开始服务，正在按约定推进。" : "订单当前状态已记录。" },
    ...(status === "待付款" ? [] : [{ title: offline ? "客服线下发单" : "支付成功", time: formatTime(order.createdAt), note: `${offline ? "订单总价" : "实付"} ¥${Number(order.amount ?? 0).toFixed(2)}` }]),
  ];
  const shown = entries.length
    ? entries.map((entry) => ({ title: String(entry[0] ?? ""), time: formatTime(entry[1]), note: String(entry[2] ?? "") }))
    : fallback;
  return <Timeline entries={shown} />;
}

function CompletionPanel({ order }: { order: Row }) {
  const { open } = useWorkerActions();
  const completion = asRow(order.completion);
  const files = list(completion?.files);
  return (
    <Panel title="结单凭证" extra={completion ? <Button size="small" onClick={() => open("attachment", { order: String(order.id) })}>查看大图</Button> : undefined}>
      {completion ? (
        <div>
          <p>{files.length > 1 ? `${files.length}份结单凭证` : files[0] ? String(files[0].name) : "结单材料"} <Badge tone="green">可查看</Badge></p>
          <p>{`${String(completion.worker ?? "")} · ${formatTime(completion.time)}`}</p>
          <p>{String(completion.description || "未填写结单说明")}</p>
        </div>
      ) : <EmptyState title="暂无结单凭证" text="服务完成后，打手将在此上传服务结果。" />}
    </Panel>
  );
}

function IncomePanel({ order }: { order: Row }) {
  const income = asRow(order.workerIncome);
  const cents = amountCents(order);
  const two = requiredCount(order) === 2;
  const fee = typeof income?.feeCents === "number" ? { label: "本人平台服务费", value: yuan(income.feeCents) }
    : { label: "平台服务费", value: typeof order.feeBps === "number" ? yuan(Math.round((cents * order.feeBps) / 10000)) : "验收时按约定核算" };
  const share = typeof income?.shareBps === "number" ? income.shareBps : null;
  return (
    <Panel title="预计收入">
      <KeyValueList items={[["订单金额", yuan(cents)], [fee.label, fee.value], [two ? "个人预计收入" : "预计净收入", <strong key="net">{incomeText(order)}</strong>]]} />
      <Notice tone="info">{two ? (share !== null ? `你的分配占比为 ${share / 100}%。` : "等待后台确认本单的两人分配比例。") : "验收完成后进入待结算；售后期间收入冻结。"}</Notice>
    </Panel>
  );
}

function RequestsPanel({ order }: { order: Row }) {
  const requests = list(order.requests);
  if (requests.length === 0) return null;
  return (
    <Panel title="履约申请记录">
      <ul className="order-requests">
        {requests.map((request, index) => {
          const type = String(request.type || (request.kind === "postpone" ? "申请延期" : request.kind === "transfer" ? "申请转单" : "服务异常"));
          const minutes = request.minutes !== null && request.minutes !== undefined ? ` · ${String(request.minutes)}分钟` : "";
          return (
            <li key={index}>
              <strong>{`${type} · ${String(request.worker ?? "")} · ${String(request.resolution || "待处理")}${minutes}`}</strong>
              {request.note ? <p>{String(request.note)}</p> : null}
              {request.reply ? <p>{`${String(request.reviewer ?? "")}：${String(request.reply)}`}</p> : null}
            </li>
          );
        })}
      </ul>
    </Panel>
  );
}

export default function OrderWorkbench() {
  const order = useOrder();
  const { actor, accountId } = useActor();
  const { go } = useFrameActions();
  const { open } = useWorkerActions();
  if (!order) return null;
  const id = String(order.id);
  const status = String(order.status ?? "");
  const accepted = crewStatus(order, actor) === "accepted";
  const offline = order.source === "offline";
  const primary = primaryAction(order, actor, accountId);
  const progress = Math.max(0, Math.min(100, Number(order.progress) || 0));
  const times = asRow(order.participantTimes);
  const crewTimes = roster(order).filter((entry) => entry.status === "accepted").map((entry) => `${entry.name} ${formatTime(times?.[entry.name])}`);
  const completion = asRow(order.completion);
  const terms = termsRows(order);
  const info: Array<[string, string]> = [
    ["订单编号", id],
    ["服务项目", String(order.service ?? "")],
    ...(order.warrantyOf ? ([["订单类型", "免费售后补服务"], ["原订单", String(order.warrantyOf)]] as Array<[string, string]>) : []),
    ["游戏区服", String(order.server ?? "")],
    ["游戏昵称", String(order.nick || order.user || "")],
    ["游戏 UID", String(order.gameUid || "未填写")],
    ["预约时间", String(order.time || "—")],
    ["服务数量", quantityText(order)],
    ["接单时间", crewTimes.length ? crewTimes.join("、") : "等待打手确认"],
    ["实际开始", formatTime(order.startAt)],
    ["实际结束", formatTime(order.serviceEndedAt ?? completion?.time)],
    ["服务需求", String(order.note || "未填写")],
    [offline ? "订单总价" : "支付金额", `¥${Number(order.amount ?? 0).toFixed(2)}`],
  ];
  return (
    <div className="order-view">
      <PageHeading
        eyebrow={`ORDER / ${id}`}
        title={`订单工作台 · ${actor}`}
        subtitle={[String(order.service ?? ""), String(order.server ?? "")].filter(Boolean).join(" · ")}
        actions={<><Badge>{status}</Badge>{accepted ? <Button onClick={() => go("worker/chat", { order: id })}>订单沟通</Button> : null}</>}
      />
      <Panel className="order-status-panel">
        <div className="order-status">
          <div>
            <h2>{STATUS_HEADINGS[status] ?? status}</h2>
            <p>{status === "待验收" ? "结单提交不代表完成，客户确认验收后才能进入结算。" : "所有服务记录会保存在订单中，遇到问题可申请平台协助。"}</p>
          </div>
          {primary.overlay ? <Button variant="primary" onClick={() => open(primary.overlay as string, { order: id })}>{primary.label}</Button> : <Badge>{primary.label}</Badge>}
        </div>
      </Panel>
      <div className="order-columns">
        <div>
          <OfflineNotice order={order} />
          <Panel title="订单信息"><KeyValueList items={info} /></Panel>
          <Panel title="接单打手"><CrewPanel order={order} /></Panel>
          <TeammatePanel order={order} accountId={accountId} />
          {list(order.requestProofs).length ? <Panel title="需求截图"><Button onClick={() => open("attachment", { order: id })}>查看需求截图</Button></Panel> : null}
          {list(order.progressProofs).length ? <Panel title="阶段凭证"><Button onClick={() => open("attachment", { order: id })}>查看阶段凭证</Button></Panel> : null}
          <Panel
            title="服务进度"
            extra={accepted && status === "服务中" ? <Button size="small" onClick={() => open("progress", { order: id })}>更新进度</Button> : <span>{`${progress}%`}</span>}
          >
            <Progress value={progress} label="服务进度" />
            <History order={order} />
          </Panel>
          <CompletionPanel order={order} />
        </div>
        <div>
          <Panel title={offline ? "线下客户 / 客服" : "客户信息"}>
            <p><strong>{String(order.user ?? "")}</strong></p>
            <p>{offline ? `发单客服：${String(order.publisherName || "平台客服")}` : "订单客户"}</p>
            {accepted ? <Button onClick={() => go("worker/chat", { order: id })}>{offline ? "联系发单客服" : "发送消息"}</Button> : null}
          </Panel>
          <IncomePanel order={order} />
          {canFileRequests(order, actor) ? (
            <Panel title="订单操作">
              <div className="order-actions">
                <Button onClick={() => open("service-exception", { order: id })}>上报异常</Button>
                <Button onClick={() => open("postpone", { order: id })}>申请延期</Button>
                <Button onClick={() => open("transfer", { order: id })}>申请转单 / 退出</Button>
              </div>
            </Panel>
          ) : null}
          <RequestsPanel order={order} />
          {order.afterSale ? <Panel title="售后处理"><Button onClick={() => open("refund-detail", { order: id })}>查看售后处理记录</Button></Panel> : null}
          {terms.length ? <Panel title="本单服务约定"><KeyValueList items={terms} /></Panel> : null}
          <Notice tone="warning" icon="alert">订单内沟通与上传凭证可作为售后处理依据，请勿线下转账。</Notice>
        </div>
      </div>
    </div>
  );
}
