import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Button, Notice } from "../../../foundation/components";
import { loadErrorText } from "../../../foundation/feature-data";
import { useFrameActions, useOrder } from "../../../foundation/frame";
import { PaymentPanel } from "../../../foundation/payment";

interface Offer {
  amountCents: number;
  label: string;
  sequence: number;
}

function asOffer(value: unknown): Offer | null {
  if (typeof value !== "object" || value === null) return null;
  const row = value as Record<string, unknown>;
  const cents = Number(row.amountCents);
  const sequence = Number(row.sequence);
  if (!Number.isInteger(cents) || cents <= 0 || !Number.isInteger(sequence) || typeof row.label !== "string") return null;
  return { amountCents: cents, label: row.label, sequence };
}

/** Body of the overlay `renewal` ("一键续单"): the extension's price, then the payment panel. */
export default function Renewal() {
  const order = useOrder();
  const { close, refresh, notify } = useFrameActions();
  const orderId = order ? String(order.id) : "";
  const [offer, setOffer] = useState<Offer | null>(null);
  const [error, setError] = useState("");
  const [reading, setReading] = useState(true);
  const generation = useRef(0);

  const read = useCallback(() => {
    const mine = ++generation.current;
    setReading(true);
    setError("");
    apiRequest(`/api/orders/${encodeURIComponent(orderId)}/renewal`).then(
      (answer) => {
        if (mine !== generation.current) return;
        const checked = asOffer(answer);
        if (checked) setOffer(checked);
        else setError("续单价格暂无法核验，请重新读取。");
      },
      (failure) => {
        if (mine === generation.current) setError(loadErrorText(failure));
      },
    ).finally(() => {
      if (mine === generation.current) setReading(false);
    });
  }, [orderId]);

  useEffect(() => {
    if (orderId) read();
    return () => {
      generation.current += 1;
    };
  }, [orderId, read]);

  if (!order) return null;
  if (!offer) {
    return (
      <div className="orvex-payment">
        {reading ? <p>正在读取当前套餐价格…</p> : null}
        {error ? <Notice tone="error" icon="alert">{error}</Notice> : null}
        <div className="orvex-payment__actions">
          <Button onClick={close}>返回订单</Button>
          {error ? <Button variant="primary" onClick={read}>重新读取价格</Button> : null}
        </div>
      </div>
    );
  }
  return (
    <PaymentPanel
      key={`${orderId}:${offer.sequence}:${offer.amountCents}`}
      kind="renewal"
      orderId={orderId}
      workers={Number(order.requiredWorkers ?? 1)}
      price={offer.amountCents / 100}
      title={`本次续单新增 ${offer.label}`}
      fields={{ orderId, sequence: offer.sequence, expectedCents: offer.amountCents }}
      onClose={close}
      onRetry={read}
      onUnavailable={read}
      onDone={async () => {
        await refresh();
        close();
        notify(`续单成功，原订单已增加 ${offer.label}`);
      }}
    />
  );
}
