import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Icon } from "./icons";
import { holdModalLayer } from "./inert";
import { useMotion } from "./motion";

export interface DialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  /** Called by Escape, the close button and (when allowed) a press on the backdrop. */
  onClose?: () => void;
  /** Escape closes unless this is false (dialogs that must be answered). */
  closeOnEscape?: boolean;
  closeOnBackdrop?: boolean;
  /** Shows the close button; its hidden text defaults to "Close". */
  closeButton?: boolean | string;
  closeDisabled?: boolean;
  eyebrow?: ReactNode;
  className?: string;
  role?: "dialog" | "alertdialog";
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[hidden],[inert]"));
}

function currentFrame(element: HTMLElement): Keyframe {
  const style = getComputedStyle(element);
  return { opacity: style.opacity || "1", transform: style.transform && style.transform !== "none" ? style.transform : "none" };
}

const PANEL_HIDDEN: Keyframe = { opacity: 0, transform: "translateY(18px) scale(0.97)" };
const PANEL_SHOWN: Keyframe = { opacity: 1, transform: "none" };

export function Dialog({
  open, title, description, children, footer, onClose, closeOnEscape = true, closeOnBackdrop = false,
  closeButton = false, closeDisabled = false, eyebrow, className, role = "dialog",
}: DialogProps) {
  const { animate, reduced } = useMotion();
  const [present, setPresent] = useState(open);
  const [leaving, setLeaving] = useState(false);
  const layerRef = useRef<HTMLDivElement | null>(null);
  const panelRef = useRef<HTMLDivElement | null>(null);
  const backdropRef = useRef<HTMLDivElement | null>(null);
  const running = useRef<Animation[]>([]);
  const returnFocus = useRef<HTMLElement | null>(null);
  const titleId = useId();
  const descriptionId = useId();

  if (open && (!present || leaving)) {
    setPresent(true);
    setLeaving(false);
  } else if (!open && present && !leaving) {
    setLeaving(true);
  }

  const stopRunning = () => {
    const frames = panelRef.current ? currentFrame(panelRef.current) : PANEL_SHOWN;
    const backdropOpacity = backdropRef.current ? getComputedStyle(backdropRef.current).opacity || "1" : "1";
    for (const animation of running.current) animation.cancel();
    running.current = [];
    return { frames, backdropOpacity };
  };

  useLayoutEffect(() => {
    if (!present || leaving) return;
    const panel = panelRef.current;
    if (!panel) return;
    const from = running.current.length ? stopRunning() : { frames: PANEL_HIDDEN, backdropOpacity: "0" };
    const started = [
      animate(panel, [from.frames, PANEL_SHOWN], { duration: 260 }),
      backdropRef.current ? animate(backdropRef.current, [{ opacity: from.backdropOpacity }, { opacity: 1 }], { duration: 180 }) : null,
    ].filter((a): a is Animation => a !== null);
    running.current = started;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [present, leaving]);

  useLayoutEffect(() => {
    if (!leaving) return;
    const panel = panelRef.current;
    const from = stopRunning();
    const closing = reduced || !panel ? null : animate(panel, [from.frames, PANEL_HIDDEN], { duration: 160, fill: "forwards" });
    if (!closing) {
      setPresent(false);
      setLeaving(false);
      return;
    }
    const backdrop = backdropRef.current ? animate(backdropRef.current, [{ opacity: from.backdropOpacity }, { opacity: 0 }], { duration: 160, fill: "forwards" }) : null;
    running.current = [closing, ...(backdrop ? [backdrop] : [])];
    let reopened = false;
    // A cancelled animation (motion turned reduced, window minimised) rejects `finished`;
    // the dialog must still go, or its inert layer would cover the page for good.
    const gone = () => {
      if (reopened) return;
      running.current = [];
      setPresent(false);
      setLeaving(false);
    };
    closing.finished.then(gone, gone);
    return () => {
      reopened = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [leaving]);

  // Noted before the page behind turns inert, which takes the focus away from it.
  useLayoutEffect(() => {
    if (present) returnFocus.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  }, [present]);

  // The page behind is out of reach until the dialog starts leaving.
  useLayoutEffect(() => {
    if (!present || leaving || !layerRef.current) return;
    return holdModalLayer(layerRef.current);
  }, [present, leaving]);

  // Focus moves into the dialog when it opens and back to where it was when it goes.
  useEffect(() => {
    if (!present) return;
    const panel = panelRef.current;
    if (panel && !panel.contains(document.activeElement)) {
      const preferred = panel.querySelector<HTMLElement>("[data-autofocus]") ?? focusables(panel).find((el) => !el.classList.contains("ui-dialog__close"));
      (preferred ?? panel).focus({ preventScroll: true });
    }
    return () => {
      const target = returnFocus.current;
      if (target && target.isConnected) target.focus({ preventScroll: true });
    };
  }, [present]);

  // Focus that wanders outside every open dialog (a press on the backdrop, a stray script)
  // comes back to the top one.
  useEffect(() => {
    if (!present) return;
    const onFocusIn = (event: FocusEvent) => {
      const panel = panelRef.current;
      const target = event.target as Node | null;
      if (!panel || !target || panel.contains(target)) return;
      const layers = document.querySelectorAll(".ui-dialog-layer");
      if (layers[layers.length - 1] !== panel.parentElement) return;
      if (target instanceof Element && target.closest(".ui-dialog-layer")) return;
      panel.focus({ preventScroll: true });
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, [present]);

  useEffect(() => () => {
    for (const animation of running.current) animation.cancel();
  }, []);

  if (!present) return null;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      if (closeOnEscape && onClose && !closeDisabled && !leaving) {
        event.stopPropagation();
        onClose();
      }
      return;
    }
    if (event.key !== "Tab") return;
    const panel = panelRef.current;
    if (!panel) return;
    const items = focusables(panel);
    if (items.length === 0) {
      event.preventDefault();
      panel.focus();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === panel)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  const closeText = typeof closeButton === "string" ? closeButton : "Close";
  return createPortal(
    <div ref={layerRef} className={`ui-dialog-layer${className ? ` ${className}` : ""}`} data-leaving={leaving ? "true" : undefined}>
      <div
        ref={backdropRef}
        className="ui-dialog__backdrop"
        aria-hidden="true"
        onClick={() => {
          if (closeOnBackdrop && onClose && !closeDisabled && !leaving) onClose();
        }}
      />
      <div
        ref={panelRef}
        className="ui-dialog"
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        inert={leaving || undefined}
      >
        <header className="ui-dialog__head">
          <div>
            {eyebrow ? <p className="ui-dialog__eyebrow">{eyebrow}</p> : null}
            <h2 id={titleId} className="ui-dialog__title">{title}</h2>
            {description ? <p id={descriptionId} className="ui-dialog__description">{description}</p> : null}
          </div>
          {closeButton ? (
            <button type="button" className="ui-dialog__close" onClick={() => onClose?.()} disabled={closeDisabled}>
              <Icon name="close" />
              <span className="ui-visually-hidden">{closeText}</span>
            </button>
          ) : null}
        </header>
        <div className="ui-dialog__body">{children}</div>
        {footer ? <footer className="ui-dialog__footer">{footer}</footer> : null}
      </div>
    </div>,
    document.body,
  );
}
