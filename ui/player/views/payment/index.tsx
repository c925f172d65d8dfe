import { useFeatureData } from "../../../foundation/feature-data";
import { Button, formatTime, Notice, PageHeading, Panel, Timeline } from "../../../foundation/components";
import { rowsOf, useFrameAccount, useFrameActions, useOrder, type Row } from "../../../foundation/frame";
import { CHANNEL_NAMES } from "../../../foundation/payment";

const REFUNDING = ["退款处理中", "已退款", "退款失败"];

/** Paid, cancelled, refunding or waiting, as the result page words it. */
export function resultOf(order: Row): "paid" | "cancelled" | "refunding" | "unpaid" | "unknown" {
  if (order.status === "已取消") return "cancelled";
  if (REFUNDING.includes(String(order.status))) return "refunding";
  if (order.paidAt || order.paymentStatus === "已支付" || order.paymentStatus === "无需支付") return "paid";
  return order.status === "待付款" ? "unpaid" : "unknown";
}

const TITLES = { unpaid: "等待支付", cancelled: "订单已取消", refunding: "订单支付与退款进度", paid: "订单支付成功", unknown: "等待支付结果" };
const NOTICES = {
  cancelled: "本单已取消。如需服务，可返回大厅重新下单；如已付款，请先查看下方支付记录。",
  refunding: "退款进度以支付记录和渠道确认结果为准，可在订单中查看处理进度。",
  unpaid: "付款确认后订单才会进入接单队列，当前尚未开始服务。",
  paid: "可在我的订单中查看匹配进度。打手接单后将通过站内消息通知你。",
  unknown: "支付结果仍待确认，请先查看支付记录，避免重复付款。",
};

/** The order's payment records, re-read every 6 s while shown. */
export function PaymentRecords({ orderId }: { orderId: string }) {
  const account = useFrameAccount();
  const records = useFeatureData<Row[]>({
    role: "user", accountId: String(account.id), path: `/api/channels/orders/${encodeURIComponent(orderId)}/history`,
    initial: [], feature: "payments", read: rowsOf, intervalMs: 6_000,
  });
  return (
    <Panel title="支付记录">
      {records.error ? <Notice tone="warning" icon="alert">{records.error}</Notice> : null}
      {!records.ready && !records.error ? <p role="status">正在读取交易…</p> : null}
      {records.ready && records.data.length === 0 ? <p>该订单暂无付款或退款记录。</p> : null}
      {records.data.length > 0 ? (
        <table className="payment-records">
          <thead><tr><th scope="col">交易</th><th scope="col">渠道</th><th scope="col">金额</th><th scope="col">结果</th><th scope="col">时间</th></tr></thead>
          <tbody>
            {records.data.map((record) => {
              const failure = (record.failure ?? null) as Row | null;
              return (
                <tr key={String(record.id)}>
                  <td>{`${record.operation === "refund" ? "原路退款" : "订单付款"} ${String(record.id)}`}</td>
                  <td>{CHANNEL_NAMES[String(record.channel)] ?? String(record.channel ?? "")}</td>
                  <td>{`¥${(Number(record.amountCents ?? 0) / 100).toFixed(2)}`}</td>
                  <td>{[record.label, failure?.message, failure?.code].filter(Boolean).map(String).join(" · ")}</td>
                  <td>{formatTime(record.completedAt || record.createdAt)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      ) : null}
    </Panel>
  );
}

/** Page `payment`: where an order's payment stands, with its records. */
export default function PaymentResult() {
  const order = useOrder();
  const { go, open } = useFrameActions();
  if (!order) return null;
  const id = String(order.id);
  const result = resultOf(order);
  const status = String(order.status ?? "");
  const steps = [
    { title: "订单已创建", time: "" },
    { title: status === "待付款" ? "等待付款" : status, time: "" },
    ...(result === "cancelled" || result === "refunding" ? [] : [{ title: status === "已完成" ? "服务已完成" : "开始服务", time: "" }]),
  ];
  return (
    <div className="payment-result">
      <PageHeading title={TITLES[result]} subtitle={`订单 ${id} · 应付 ¥${Number(order.amount ?? 0).toFixed(2)}`} />
      <Timeline entries={steps} />
      <Notice tone={result === "paid" ? "success" : "info"} icon="shield">{NOTICES[result]}</Notice>
      <div className="payment-result__actions">
        {status === "待付款" ? (
          <Button variant="primary" onClick={() => open("payment", { order: id })}>继续支付</Button>
        ) : (
          <Button variant="primary" onClick={() => go("user/order", { order: id })}>查看订单</Button>
        )}
        <Button onClick={() => go("user/hall")}>返回大厅</Button>
      </div>
      <PaymentRecords orderId={id} />
    </div>
  );
}
