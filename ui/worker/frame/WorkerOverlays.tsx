import type { RefObject } from "react";
import { Button } from "../../foundation/components";
import { FrameOverlays, LazyView, useFrameActions, useOrder, useRecord, type Row } from "../../foundation/frame";
import { OverlayForm, type OverlayDef } from "../../foundation/overlays";
import { useWorkerActions } from "./model";
import { FINANCE_OVERLAYS, OVERLAY_BODIES, OWN_BODIES } from "./tables";

const EVIDENCE_REQUIRED = new Set(["completion", "resubmit", "qualification"]);

function OverlayBody({ def }: { def: OverlayDef }) {
  const saved = useRecord(def.id);
  const { close, open } = useFrameActions();
  const { applyAction } = useWorkerActions();
  const own = OVERLAY_BODIES[def.id];
  if (own) return <LazyView module={own} />;
  // Bodies of views not built yet plug in here; until then the dialog shows its title only.
  if (OWN_BODIES.has(def.id) || FINANCE_OVERLAYS.has(def.id)) return null;
  return (
    <OverlayForm
      def={def}
      saved={saved && typeof saved === "object" && !Array.isArray(saved) ? (saved as Row) : undefined}
      requiredUpload={EVIDENCE_REQUIRED.has(def.id) ? "请添加至少一份凭证" : undefined}
      onSubmit={(values) => applyAction(def.id, values)}
      onCancel={close}
    >
      {def.id === "dispatch-response" ? (
        <Button variant="danger" onClick={() => open("reject-dispatch")}>拒绝派单</Button>
      ) : null}
    </OverlayForm>
  );
}

function BoundBody({ def }: { def: OverlayDef }) {
  const order = useOrder();
  // A new order or overlay starts a fresh form.
  return <OverlayBody key={`${def.id}:${String(order?.id ?? "")}`} def={def} />;
}

export function WorkerOverlays({ pageRef }: { pageRef: RefObject<HTMLElement | null> }) {
  return <FrameOverlays pageRef={pageRef} body={(def) => <BoundBody def={def} />} />;
}
