import { useFeatureData } from "../../../foundation/feature-data";
import { Button, Notice } from "../../../foundation/components";
import { rowsOf, useFrameAccount, useFrameActions, useOrder, type Row } from "../../../foundation/frame";

export const FAILED_TEXT = {
  description: "本次支付未完成。订单保留15分钟，你可以重新支付或取消订单。",
  loading: "正在读取支付结果…",
  generic: "本次支付未完成。点击「重新支付」可查看当前可用渠道，已付款的订单请先查询支付记录。",
};

/** What the failure details say, from the order's first payment record (records newest first). */
export function failureLines(records: readonly Row[] | null, readError: string): string[] {
  if (readError) return [`支付记录读取失败：${readError}。请在订单详情中查询支付记录。`];
  if (records === null) return [FAILED_TEXT.loading];
  const payment = records.find((record) => record.operation !== "refund");
  const failure = payment && typeof payment.failure === "object" && payment.failure !== null ? (payment.failure as Row) : null;
  if (!failure) return [FAILED_TEXT.generic];
  return [String(failure.message ?? ""), String(failure.action ?? ""), `错误码：${String(failure.code ?? "")} · 本次请求未生成支付二维码`].filter((line) => line !== "");
}

/** Body of the overlay `payment-failed`: the amount, the order and why the payment did not complete. */
export default function PaymentFailed() {
  const order = useOrder();
  const account = useFrameAccount();
  const { open, close } = useFrameActions();
  const id = order ? String(order.id) : "";
  const records = useFeatureData<Row[]>({
    role: "user", accountId: String(account.id), path: id ? `/api/channels/orders/${encodeURIComponent(id)}/history` : "",
    initial: [], feature: "payments", read: rowsOf,
  });
  if (!order) return null;
  const lines = failureLines(records.ready ? records.data : null, records.ready ? "" : records.error ?? "");
  return (
    <div className="payment-failed">
      <Notice tone="info" icon="alert">{FAILED_TEXT.description}</Notice>
      <p>订单应付金额</p>
      <p className="payment-failed__amount">{`¥${Number(order.amount ?? 0).toFixed(2)}`}</p>
      <p>{`订单 ${id}`}</p>
      <div role="status">{lines.map((line) => <p key={line}>{line}</p>)}</div>
      <div className="orvex-overlay-form__actions">
        <Button onClick={close}>关闭</Button>
        <Button variant="primary" onClick={() => open("payment", { order: id })}>重新支付</Button>
      </div>
    </div>
  );
}
