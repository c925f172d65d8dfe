import { useRef, useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Button, Notice } from "../../../foundation/components";
import { loadErrorText, raiseFeatureChange } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions, useFrameLocation } from "../../../foundation/frame";
import { PaymentPanel, type Attempt } from "../../../foundation/payment";
import { usePromotions } from "../../frame";
import { plansOf } from "./coupons";
import "./activity.css";

/** Body of the overlay `membership`: the plan of the route's level through the payment panel. */
export default function MembershipPurchase() {
  const promotions = usePromotions();
  const account = useFrameAccount();
  const { params } = useFrameLocation();
  const { close, notify } = useFrameActions();
  const joinRequestId = useRef(globalThis.crypto.randomUUID());
  const [keepOld, setKeepOld] = useState(false);
  const [panelKey, setPanelKey] = useState(0);
  const level = Number(params.level ?? 1) || 1;

  if (!promotions.ready) {
    return promotions.error ? (
      <div className="activity-error">
        <Notice tone="error" icon="alert">{promotions.error}</Notice>
        <Button onClick={promotions.refresh}>重新读取</Button>
      </div>
    ) : (
      <p role="status">正在读取活动</p>
    );
  }
  const plan = plansOf(promotions.data).find((p) => p.level === level);
  if (!plan) return <p>暂未发布会员方案</p>;
  const days = plan.duration_days ?? 30;
  const fields = { level, expectedCents: plan.price_cents ?? 0, expectedPlan: plan.version, expectedDurationDays: days };
  const finish = async () => {
    promotions.refresh();
    raiseFeatureChange("promotions");
    close();
    notify("会员已开通", "success");
  };
  const staleAttempt = (attempt: Attempt | null): boolean =>
    attempt !== null && attempt.state === "pending" && typeof attempt.planVersion === "number" && attempt.planVersion !== plan.version;

  return (
    <PaymentPanel
      key={panelKey}
      kind="membership"
      target={String(account.id)}
      fields={fields}
      price={(plan.price_cents ?? 0) / 100}
      title={`${String(plan.title ?? plan.plan ?? "")} · ${days}天`}
      onClose={close}
      onRetry={() => setPanelKey((k) => k + 1)}
      onDone={finish}
      note={(attempt) =>
        staleAttempt(attempt) && !keepOld ? (
          <div className="activity-stale">
            <Notice tone="warning" icon="alert">
              {`这是之前的${typeof attempt?.planLevel === "number" ? `${attempt.planLevel} 级会员` : "会员"}付款单。要办理本次选择的 ${level} 级会员方案，请先取消原付款单，再重新支付。`}
            </Notice>
            <Button onClick={() => setKeepOld(true)}>继续按原方案付款</Button>
          </div>
        ) : null
      }
      quickPay={{
        label: "确认测试开通",
        run: async () => {
          try {
            await apiRequest("/api/promotions/join", { method: "POST", body: { ...fields, requestId: joinRequestId.current } });
            await finish();
          } catch (failure) {
            notify(loadErrorText(failure), "error");
          }
        },
      }}
    />
  );
}
