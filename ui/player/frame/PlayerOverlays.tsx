import type { RefObject } from "react";
import { Button } from "../../foundation/components";
import { findOverlay, OverlayForm, OverlayHost, type OverlayDef, type OverlayField, type OverlayValues } from "../../foundation/overlays";
import type { PlayerWorkspace, Row } from "./context";
import { ORDER_BOUND, OVERLAYS, OWN_BODIES } from "./tables";

const OWN_PAGE_ONLY = new Set(["application-submit", "application-status"]);

/** The overlay the route asks for, when the frame may show it now. */
export function shownOverlay(workspace: Pick<PlayerWorkspace, "ready" | "params" | "order" | "page">): OverlayDef | null {
  const def = findOverlay(OVERLAYS, workspace.params.overlay);
  if (!workspace.ready || !def) return null;
  if (def.role !== "user" && def.role !== "all") return null;
  if (ORDER_BOUND.has(def.id) && !workspace.order) return null;
  if (OWN_PAGE_ONLY.has(def.id) && workspace.page.path !== def.page) return null;
  return def;
}

function refundable(order: Row | null): number {
  const value = Number(order?.refundableAmount ?? order?.amount);
  return Number.isFinite(value) ? value : 0;
}

function acceptedNames(order: Row | null): string[] {
  const participants = Array.isArray(order?.participants) ? (order!.participants as Row[]) : [];
  return participants.filter((person) => person?.status === "accepted").map((person) => String(person.name ?? "")).filter(Boolean);
}

function reviewOf(workspace: Row | null, order: Row | null): Row | null {
  if (!order) return null;
  const reviews = Array.isArray(workspace?.reviews) ? (workspace!.reviews as Row[]) : [];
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

function OverlayBody({ def, workspace }: { def: OverlayDef; workspace: PlayerWorkspace }) {
  const { order, records, close, applyAction } = workspace;
  if (def.id === "review") {
    const review = reviewOf(workspace.workspace, order);
    if (review) return <PublishedReview review={review} onClose={close} />;
  }
  // Bodies owned by other views plug in here; until then the dialog shows its title only.
  if (OWN_BODIES.has(def.id)) return null;

  const saved = records[def.id];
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

export function PlayerOverlays({ workspace, pageRef }: { workspace: PlayerWorkspace; pageRef: RefObject<HTMLElement | null> }) {
  const def = shownOverlay(workspace);
  return (
    <OverlayHost overlay={def} onClose={workspace.close} pageRef={pageRef}>
      {def ? <OverlayBody key={`${def.id}:${String(workspace.order?.id ?? "")}`} def={def} workspace={workspace} /> : null}
    </OverlayHost>
  );
}
