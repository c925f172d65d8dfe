import "./aftersales.css";
import { Badge, badgeTone, Button, formatTime, KeyValueList, Timeline } from "../../../foundation/components";
import { useFrameActions, useOrder, type Row } from "../../../foundation/frame";
import { CancelProgress } from "./CancelProgress";
import { useCancellationStatus } from "./useCancellation";

function rows(value: unknown): Row[] {
  return Array.isArray(value) ? value.filter((entry): entry is Row => typeof entry === "object" && entry !== null) : [];
}

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function yuan(cents: unknown, fallback: unknown): string {
  const c = Number(cents);
  if (cents !== null && cents !== undefined && Number.isFinite(c)) return `¥ ${(c / 100).toFixed(2)}`;
  const y = Number(fallback);
  return `¥ ${(Number.isFinite(y) ? y : 0).toFixed(2)}`;
}

/** The after-sales records, newest first. */
export function afterSaleRecords(order: Row): Row[] {
  const cancellation = order.cancellation && typeof order.cancellation === "object" ? (order.cancellation as Row) : null;
  const automatic = cancellation?.kind === "automatic" && Boolean(cancellation.state);
  const current = order.afterSale && typeof order.afterSale === "object" ? (order.afterSale as Row) : null;
  const list: Row[] = [];
  if (current && (!automatic || current.openedAt)) list.push(current);
  return [...list, ...rows(order.previousAfterSales).reverse()];
}

function Record({ order, record }: { order: Row; record: Row }) {
  const items: Array<[string, string]> = [
    ["售后编号", `AS-${text(order.id)}`],
    ["关联订单", text(order.id)],
    ["申请金额", yuan(record.requestedCents, order.refundAmount)],
    ["申请原因", [text(record.category), text(record.note)].filter(Boolean).join(" · ") || "未填写"],
    ["申请时间", formatTime(record.openedAt)],
  ];
  if (record.decision) {
    items.push(["处理结果", text(record.decision)], ["仲裁依据", text(record.reason) || "未填写"], ["处理人", text(record.reviewer) || "—"], ["处理时间", formatTime(record.reviewedAt)]);
    if (record.replacement) items.push(["接替打手", text(record.replacement)]);
    if (record.warrantyOrderId) items.push(["售后补服务单", text(record.warrantyOrderId)]);
    if (record.approvedCents !== null && record.approvedCents !== undefined) items.push(["批准退款", yuan(record.approvedCents, 0)]);
  }
  return <KeyValueList items={items} />;
}

/** Body of the overlay `refund-detail` ("退款进度"). */
export default function RefundDetail() {
  const order = useOrder();
  if (!order) return null;
  return <RefundBody key={String(order.id)} order={order} />;
}

function RefundBody({ order }: { order: Row }) {
  const { close } = useFrameActions();
  const orderId = String(order.id);
  const read = useCancellationStatus(orderId);
  const cancellation = read.status?.cancellation ?? null;
  const legacy = read.status?.eligibility.legacyEligible === true;
  const showProgress = (cancellation?.kind === "automatic") || legacy;
  const records = afterSaleRecords(order);
  const history = Array.isArray(order.history) ? (order.history as unknown[][]) : [];
  return (
    <div className="aftersales-detail">
      <Badge tone={badgeTone(text(order.status))}>{text(order.status)}</Badge>
      {showProgress ? <CancelProgress orderId={orderId} cancellation={cancellation} legacy={legacy} reread={read.reread} /> : null}
      {read.error && showProgress ? <p role="alert">{read.error}</p> : null}
      {records.map((record, index) => (
        <section key={index} className="aftersales-detail__record">
          {index > 0 ? <h3>历史售后记录</h3> : null}
          <Record order={order} record={record} />
        </section>
      ))}
      {history.length > 0 ? (
        <Timeline entries={history.map((entry) => ({ title: text(entry?.[0]), time: formatTime(entry?.[1]), note: text(entry?.[2]) }))} />
      ) : null}
      {order.refundedAt ? <p>{`退款完成时间 ${formatTime(order.refundedAt)}${order.refundReference ? ` · 流水 ${text(order.refundReference)}` : ""}`}</p> : null}
      <div className="orvex-overlay-form__actions"><Button onClick={close}>关闭</Button></div>
    </div>
  );
}
