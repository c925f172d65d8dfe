import { Button, Icon, Panel } from "../../../foundation/components";
import { depositMet, useQualification, useWorkerActions } from "../../frame";

const yuanText = (value: unknown) => (typeof value === "number" && Number.isInteger(value) ? `¥ ${(value / 100).toFixed(2)}` : "—");

/** "接单资格": hidden while the worker may take orders. */
export function QualificationBanner() {
  const q = useQualification();
  const { performNext } = useWorkerActions();
  if (q.ready) return null;
  const state = q.state;
  const usable = state !== null && !q.error;
  const met = usable && depositMet(state);
  const exempt = usable && state.depositExempt === true;
  const heading = q.error ? "接单资格暂时无法核验" : state ? (q.verified && depositMet(state) ? "接单资格暂未开放" : "完成资格核验，开启接单") : "正在核验接单资格";
  const text = q.error || (state ? (typeof state.acceptanceBlockedReason === "string" && state.acceptanceBlockedReason) || "通过实名认证并满足当前押金要求后，可领取新订单和接受派单。" : "正在读取实名认证和押金状态。");
  let depositNote = "等待核验";
  if (usable) {
    const balance = state.depositBalanceCents;
    const required = state.depositRequiredCents;
    depositNote = exempt ? `后台已设免押金${met ? "" : ` · ${String(state.depositStatus ?? "")}`}` : met ? "已足额缴纳" : String(state.depositStatus ?? "");
    depositNote += ` · 押金余额 ${yuanText(balance)}`;
    if (!exempt && typeof balance === "number" && Number.isInteger(balance) && typeof required === "number" && balance < required) depositNote += ` · 还需 ${yuanText(required - balance)}`;
  }
  const depositTitle = usable ? `保证金${exempt ? " · 免押金" : ` · ${yuanText(state.depositRequiredCents)}`}` : "保证金";
  return (
    <Panel title="接单资格" className="workbench-qualification">
      <p className="workbench-qualification__heading"><strong>{heading}</strong></p>
      <p>{text}</p>
      <ol className="workbench-qualification__checks">
        <li data-done={usable && q.verified}>
          <Icon name={usable && q.verified ? "check" : "clock"} size={16} /> 01 实名认证 · {usable ? (q.verified ? "支付宝认证已通过" : "尚未通过实名认证") : "等待核验"}
        </li>
        <li data-done={met}>
          <Icon name={met ? "check" : "clock"} size={16} /> 02 {depositTitle} · {depositNote}
        </li>
      </ol>
      <p className="workbench-qualification__foot">资格变化只影响新接单，已接订单仍可正常履约。</p>
      <Button variant="primary" disabled={q.busy} onClick={() => performNext()}>{q.busy ? "正在核验…" : q.next.label}</Button>
    </Panel>
  );
}
