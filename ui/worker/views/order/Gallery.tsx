import { useMemo } from "react";
import { EvidenceViewer, orderEvidenceSections } from "../../../foundation/evidence";
import { useOrder } from "../../../foundation/frame";

/** "查看结单凭证": every evidence file of the order in the viewer the player sees too. */
export default function Gallery() {
  const order = useOrder();
  const sections = useMemo(() => (order ? orderEvidenceSections(order) : []), [order]);
  return <EvidenceViewer sections={sections} />;
}
