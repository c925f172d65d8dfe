import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { Dialog } from "../components";
import type { OverlayDef } from "./table";
import "./overlays.css";

export const CLOSE_OVERLAY_LABEL = "关闭弹窗";

export interface OverlayHostProps {
  /** The open overlay, or null. */
  overlay: OverlayDef | null;
  onClose: () => void;
  /** The page behind: where focus goes when the dialog left it nowhere. */
  pageRef: RefObject<HTMLElement | null>;
  children?: ReactNode;
  /** Closing by a press on the backdrop (default on). */
  closeOnBackdrop?: boolean;
}

/** Moves focus to the main area when the dialog left it nowhere. */
function FocusFallback({ pageRef }: { pageRef: RefObject<HTMLElement | null> }) {
  useEffect(() => () => {
    queueMicrotask(() => {
      const active = document.activeElement;
      if (!active || active === document.body) pageRef.current?.querySelector<HTMLElement>("main")?.focus({ preventScroll: true });
    });
  }, [pageRef]);
  return null;
}

/**
 * Shows the route's overlay in a dialog. While open the document does not scroll (the dialog
 * itself makes the page behind inert); while closing, the old contents stay until the animation ends.
 */
export function OverlayHost({ overlay, onClose, pageRef, children, closeOnBackdrop = true }: OverlayHostProps) {
  const last = useRef<{ def: OverlayDef; children: ReactNode } | null>(null);
  if (overlay) last.current = { def: overlay, children };
  const open = overlay !== null;

  useEffect(() => {
    if (!open) return;
    const root = document.documentElement;
    const overflow = root.style.overflow;
    root.style.overflow = "hidden";
    return () => {
      root.style.overflow = overflow;
    };
  }, [open]);

  const shown = last.current;
  if (!shown) return null;
  return (
    <Dialog
      open={open}
      title={shown.def.title}
      onClose={onClose}
      closeButton={CLOSE_OVERLAY_LABEL}
      closeOnBackdrop={closeOnBackdrop}
      className={`orvex-overlay orvex-overlay--${shown.def.kind}`}
      role={shown.def.kind === "confirm" ? "alertdialog" : "dialog"}
    >
      <div data-overlay={shown.def.id}>
        {shown.children}
        <FocusFallback pageRef={pageRef} />
      </div>
    </Dialog>
  );
}
