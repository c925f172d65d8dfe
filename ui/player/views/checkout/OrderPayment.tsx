import { useState } from "react";
import { Button, Notice } from "../../../foundation/components";
import { useFrameActions, useOrder } from "../../../foundation/frame";
import { PaymentPanel } from "../../../foundation/payment";

/** Body of the overlay `payment`: the payment panel for the selected order. */
export default function OrderPayment() {
  const order = useOrder();
  const { act, close, go, refresh, notify } = useFrameActions();
  const [confirming, setConfirming] = useState(false);
  if (!order) return null;
  const id = String(order.id);
  const workers = Number(order.requiredWorkers ?? 1);
  const amount = Number(order.amount ?? 0);

  if (amount === 0) {
    const confirm = async () => {
      setConfirming(true);
      try {
        if (await act("payment", {}, id)) go("user/payment", { order: id });
      } catch (failure) {
        notify(failure instanceof Error ? failure.message : "确认失败，请稍后重试", "error");
      } finally {
        setConfirming(false);
      }
    };
    return (
      <div className="orvex-payment">
        <Notice tone="success" icon="check">{`${workers}人接单 · 优惠券已抵扣全部金额，此订单无需付款。`}</Notice>
        <div className="orvex-payment__actions">
          <Button onClick={close}>返回</Button>
          <Button variant="primary" onClick={() => void confirm()} disabled={confirming}>确认零元订单</Button>
        </div>
      </div>
    );
  }

  return (
    <PaymentPanel
      key={id}
      kind="order"
      orderId={id}
      workers={workers}
      price={amount}
      title="订单应付金额"
      retryAllowed={order.status === "待付款"}
      onClose={close}
      onDone={async () => {
        await refresh();
        go("user/payment", { order: id });
      }}
      onFailed={() => refresh()}
      onUnavailable={() => {
        void refresh();
        go("user/order", { order: id });
      }}
      quickPay={{
        run: async (channel) => {
          if (await act("payment", { channel }, id)) go("user/payment", { order: id });
        },
      }}
    />
  );
}
