import { useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "../components";
import "./toast.css";

export const TOAST_MS = 3_500;

export type ToastKind = "success" | "error";

export interface ToastMessage {
  id: number;
  text: string;
  kind: ToastKind;
}

export interface ToastControl {
  toast: ToastMessage | null;
  notify: (text: string, kind?: ToastKind) => void;
  dismiss: () => void;
}

/** One toast at a time: a new one replaces the old and gets the full 3.5 s. */
export function useToast(): ToastControl {
  const [toast, setToast] = useState<ToastMessage | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const counter = useRef(0);

  const dismiss = useCallback(() => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
    setToast(null);
  }, []);

  const notify = useCallback((text: string, kind: ToastKind = "success") => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    counter.current += 1;
    setToast({ id: counter.current, text, kind });
    timer.current = setTimeout(() => {
      timer.current = undefined;
      setToast(null);
    }, TOAST_MS);
  }, []);

  useEffect(() => () => {
    if (timer.current !== undefined) clearTimeout(timer.current);
  }, []);

  return { toast, notify, dismiss };
}

export function Toast({ toast }: { toast: ToastMessage | null }) {
  // The live region stays in the page so screen readers hear each new text.
  return (
    <div className="orvex-toast-region" role="status" aria-live="polite">
      {toast ? (
        <div key={toast.id} className={`orvex-toast orvex-toast--${toast.kind}`} data-kind={toast.kind}>
          <Icon name={toast.kind === "error" ? "alert" : "success"} size={17} />
          <span>{toast.text}</span>
        </div>
      ) : null}
    </div>
  );
}
