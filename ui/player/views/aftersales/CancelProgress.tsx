import { Button, Notice } from "../../../foundation/components";
import { DONE_STATES, progressText, type CancellationState } from "./cancellation";
import { useReconcile } from "./useCancellation";

/** The progress of a cancellation, with "核查原支付与退款" until it is done. */
export function CancelProgress({ orderId, cancellation, legacy, reread }: {
  orderId: string;
  cancellation: CancellationState | null;
  legacy: boolean;
  reread: () => void;
}) {
  const { run, running, error } = useReconcile(orderId, reread);
  const { label, text } = progressText(cancellation, legacy);
  const done = cancellation ? DONE_STATES.has(cancellation.state) : false;
  const automatic = cancellation ? cancellation.kind === "automatic" : legacy;
  return (
    <section className="aftersales-progress" aria-live="polite">
      <h3>{label}</h3>
      <p>{text}</p>
      {automatic ? <p>未接单取消，无需后台审核。</p> : null}
      {automatic && !done ? <p>正在自动刷新，请勿重复申请退款。</p> : null}
      {cancellation?.refundId ? <p>{`退款编号：${cancellation.refundId}`}</p> : null}
      {automatic && !done ? (
        <Button variant="secondary" disabled={running} onClick={() => void run()}>
          {running ? "正在核查原记录…" : legacy && !cancellation ? "继续原路退款（无需审核）" : "核查原支付与退款"}
        </Button>
      ) : null}
      {error ? <Notice tone="error" icon="alert">{error}</Notice> : null}
    </section>
  );
}
