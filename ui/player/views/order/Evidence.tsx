import { useMemo } from "react";
import { EvidenceViewer, orderEvidenceSections } from "../../../foundation/evidence";
import { Button } from "../../../foundation/components";
import { useFrameActions, useOrder } from "../../../foundation/frame";

/** Body of the overlay `attachment`: every evidence file of the selected order. */
export default function Evidence() {
  const order = useOrder();
  const { close } = useFrameActions();
  const sections = useMemo(() => (order ? orderEvidenceSections(order) : []), [order]);
  return (
    <div className="order-evidence">
      <EvidenceViewer sections={sections} />
      <div className="orvex-overlay-form__actions"><Button onClick={close}>关闭</Button></div>
    </div>
  );
}
