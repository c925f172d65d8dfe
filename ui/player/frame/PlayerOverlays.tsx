import type { RefObject } from "react";
import { Button } from "../../foundation/components";
import { FrameOverlays, LazyView, useFrameActions, useOrder, useRecord, useWorkspaceRecord, type Row } from "../../foundation/frame";
import { OverlayForm, type OverlayDef, type OverlayField, type OverlayValues } from "../../foundation/overlays";
import { usePlayerActions } from "./model";
import { OVERLAY_BODIES, OWN_BODIES } from "./tables";

function refundable(order: Row | null): number {
  const value = Number(order?.refundableAmount ?? order?.amount);
  return Number.isFinite(value) ? value : 0;
}

function acceptedNames(order: Row | null): string[] {
  const participants = Array.isArray(order?.participants) ? (order!.participants as Row[]) : [];
  return participants.filter((person) => person?.status === "accepted").map((person) => String(person.name ?? "")).filter(Boolean);
}

function reviewOf(workspace: Row, order: Row | null): Row | null {
  if (!order) return null;
  const reviews = Array.isArray(workspace.reviews) ? (workspace.reviews as Row[]) : [];
  return reviews.find((review) => String(review?.order_id) === String(order.id)) ?? null;
}

function PublishedReview({ review, onClose }: { review: Row; onClose: () => void }) {
  const scores = review.workerScores && typeof review.workerScores === "object" ? Object.entries(review.workerScores as Row) : [];
  return (
    <div className="player-review">
      <p className="player-review__state">评价已发布</p>
      <p>服务 {String(review.score ?? "")}星</p>
      {scores.map(([name, score]) => <p key={name}>{name} {String(score)}星</p>)}
      {review.comment ? <p className="player-review__comment">{String(review.comment)}</p> : null}
      <div className="orvex-overlay-form__actions"><Button onClick={onClose}>关闭</Button></div>
    </div>
  );
}

function OverlayBody({ def }: { def: OverlayDef }) {
  const order = useOrder();
  const workspace = useWorkspaceRecord();
  const saved = useRecord(def.id);
  const { close } = useFrameActions();
  const { applyAction } = usePlayerActions();
  if (def.id === "review") {
    const review = reviewOf(workspace, order);
    if (review) return <PublishedReview review={review} onClose={close} />;
  }
  const own = OVERLAY_BODIES[def.id];
  if (own) return <LazyView module={own} />;
  // Bodies of views not built yet plug in through OVERLAY_BODIES; until then the dialog shows its title only.
  if (OWN_BODIES.has(def.id)) return null;

  const defaultFor = (field: OverlayField) => (def.id === "refund" && field.label === "申请金额" ? String(refundable(order)) : undefined);
  const extraValidate = (values: OverlayValues): Record<string, string> => {
    if (def.id !== "refund") return {};
    const amount = Number(values["申请金额"]);
    const limit = refundable(order);
    return amount > 0 && amount <= limit ? {} : { 申请金额: `原渠道可退金额为 ¥${limit.toFixed(2)}` };
  };
  const crew = acceptedNames(order);
  return (
    <OverlayForm
      def={def}
      saved={saved && typeof saved === "object" && !Array.isArray(saved) ? (saved as Row) : undefined}
      defaultFor={defaultFor}
      extraValidate={extraValidate}
      workerRatings={def.id === "review" ? crew : []}
      onSubmit={(values) => applyAction(def.id, values)}
      onCancel={close}
    >
      {def.id === "acceptance" ? (
        <p className="player-overlay-note">
          {Number(order?.requiredWorkers) === 2 ? "两位打手共同服务；结单按整单提交，客户验收一次。个人收入分配待配置。" : "本单由一位打手服务，按订单提交结单。"}
        </p>
      ) : null}
    </OverlayForm>
  );
}

function BoundBody({ def }: { def: OverlayDef }) {
  const order = useOrder();
  // A new order or overlay starts a fresh form.
  return <OverlayBody key={`${def.id}:${String(order?.id ?? "")}`} def={def} />;
}

export function PlayerOverlays({ pageRef }: { pageRef: RefObject<HTMLElement | null> }) {
  return <FrameOverlays pageRef={pageRef} body={(def) => <BoundBody def={def} />} />;
}
