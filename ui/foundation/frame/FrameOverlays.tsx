import type { ReactNode, RefObject } from "react";
import { OverlayHost, type OverlayDef } from "../overlays";
import { useFrameActions, useFrameLocation, useFrameStatus, useOrder, useFrameValueTables } from "./context";
import { shownOverlay } from "./route";

export interface FrameOverlaysProps {
  pageRef: RefObject<HTMLElement | null>;
  /** The body of an open overlay; the workspace decides (its own bodies or the generic form). */
  body: (def: OverlayDef) => ReactNode;
}

/** The route's overlay over the page, when the frame may show it now. */
export function FrameOverlays({ pageRef, body }: FrameOverlaysProps) {
  const tables = useFrameValueTables();
  const { page, params } = useFrameLocation();
  const { ready } = useFrameStatus();
  const order = useOrder();
  const { close } = useFrameActions();
  const def = shownOverlay(tables, { ready, params, hasOrder: order !== null, page });
  return (
    <OverlayHost overlay={def} onClose={close} pageRef={pageRef}>
      {def ? body(def) : null}
    </OverlayHost>
  );
}
