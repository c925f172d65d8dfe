import { createContext, useCallback, useContext, useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";

export interface FieldInfo {
  baseId: string;
  labelId: string;
  label: ReactNode;
  required: boolean;
  invalid: boolean;
  describedBy: string;
}

const FieldContext = createContext<FieldInfo | null>(null);

/** The enclosing form field, for controls that draw their own label (select, mobile sheets). */
export function useField(): FieldInfo | null {
  return useContext(FieldContext);
}

const CONTROL_SELECTOR = 'input, textarea, select, [role="combobox"], [role="checkbox"], [role="radio"], [role="slider"]';
const ADDED_DESCRIPTIONS = "data-ui-field-described";
const ADDED_INVALID = "data-ui-field-invalid";
const ADDED_LABEL = "data-ui-field-labelled";

function hiddenFromAssistiveTech(element: Element, field: Element): boolean {
  for (let node: Element | null = element; node && node !== field.parentElement; node = node.parentElement) {
    if (node.getAttribute("aria-hidden") === "true" || node.hasAttribute("hidden")) return true;
  }
  return false;
}

/** Controls that belong to this field (not to a nested one). */
export function fieldControls(field: Element): HTMLElement[] {
  return [...field.querySelectorAll<HTMLElement>(CONTROL_SELECTOR)].filter((control) => {
    if (control instanceof HTMLInputElement && control.type === "hidden") return false;
    if (control.closest("[data-ui-field]") !== field) return false;
    return !hiddenFromAssistiveTech(control, field);
  });
}

function hasOwnLabel(control: HTMLElement, labelId: string): boolean {
  if (control.getAttribute("aria-label")) return true;
  const labelledBy = control.getAttribute("aria-labelledby");
  if (labelledBy && control.getAttribute(ADDED_LABEL) !== labelledBy) return true;
  const labels = (control as HTMLInputElement).labels;
  if (labels) {
    for (const label of labels) if (label.id !== labelId) return true;
  }
  return false;
}

function setAttr(element: Element, name: string, value: string | null): void {
  if (value === null) {
    if (element.hasAttribute(name)) element.removeAttribute(name);
  } else if (element.getAttribute(name) !== value) {
    element.setAttribute(name, value);
  }
}

/** Ties the field's label, help, error and invalid mark to its controls; returns the controls. */
function wireControls(field: HTMLElement, info: FieldInfo): HTMLElement[] {
  const controls = fieldControls(field);
  controls.forEach((control, index) => {
    if (!control.id) control.id = `${info.baseId}-control-${index + 1}`;

    const previous = (control.getAttribute(ADDED_DESCRIPTIONS) ?? "").split(" ").filter(Boolean);
    const own = (control.getAttribute("aria-describedby") ?? "").split(" ").filter((id) => id && !previous.includes(id));
    const added = info.describedBy.split(" ").filter((id) => id && !own.includes(id));
    setAttr(control, "aria-describedby", [...own, ...added].join(" ") || null);
    setAttr(control, ADDED_DESCRIPTIONS, added.join(" ") || null);

    if (!hasOwnLabel(control, info.labelId)) {
      setAttr(control, "aria-labelledby", info.labelId);
      setAttr(control, ADDED_LABEL, info.labelId);
    }

    const markedByUs = control.hasAttribute(ADDED_INVALID);
    const marksItself = control.hasAttribute("aria-invalid") && !markedByUs;
    if (info.invalid && !marksItself) {
      setAttr(control, "aria-invalid", "true");
      setAttr(control, ADDED_INVALID, "");
    } else if (!info.invalid && markedByUs) {
      setAttr(control, "aria-invalid", null);
      setAttr(control, ADDED_INVALID, null);
    }
  });
  return controls;
}

export interface FieldProps {
  label: ReactNode;
  required?: boolean;
  help?: ReactNode;
  error?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function Field({ label, required = false, help, error, children, className }: FieldProps) {
  const baseId = `ui-field-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const labelId = `${baseId}-label`;
  const helpId = `${baseId}-help`;
  const errorId = `${baseId}-error`;
  const invalid = Boolean(error);
  const describedBy = [help ? helpId : "", error ? errorId : ""].filter(Boolean).join(" ");
  const info: FieldInfo = { baseId, labelId, label, required, invalid, describedBy };
  const fieldRef = useRef<HTMLDivElement | null>(null);
  const infoRef = useRef(info);
  infoRef.current = info;
  const [soleControl, setSoleControl] = useState<string | null>(null);

  const wire = useCallback(() => {
    const field = fieldRef.current;
    if (!field) return;
    const controls = wireControls(field, infoRef.current);
    setSoleControl(controls.length === 1 ? controls[0].id : null);
  }, []);

  useLayoutEffect(wire);

  useEffect(() => {
    const field = fieldRef.current;
    if (!field || typeof MutationObserver === "undefined") return;
    const observer = new MutationObserver(wire);
    observer.observe(field, { childList: true, subtree: true, attributes: true, attributeFilter: ["id", "type", "hidden", "aria-hidden", "role", "aria-label", "aria-labelledby", "aria-invalid"] });
    field.addEventListener("input", wire);
    field.addEventListener("change", wire);
    return () => {
      observer.disconnect();
      field.removeEventListener("input", wire);
      field.removeEventListener("change", wire);
    };
  }, [wire]);

  const labelContent = (
    <>
      {label}
      {required ? " *" : null}
    </>
  );
  return (
    <FieldContext.Provider value={info}>
      <div
        ref={fieldRef}
        className={`ui-field${invalid ? " is-invalid" : ""}${className ? ` ${className}` : ""}`}
        role="group"
        aria-labelledby={labelId}
        aria-invalid={invalid || undefined}
        data-ui-field=""
      >
        {soleControl ? (
          <label id={labelId} className="ui-field__label" htmlFor={soleControl}>{labelContent}</label>
        ) : (
          <span id={labelId} className="ui-field__label">{labelContent}</span>
        )}
        <div className="ui-field__controls">{children}</div>
        {help ? <p id={helpId} className="ui-field__help">{help}</p> : null}
        {error ? <p id={errorId} className="ui-field__error">{error}</p> : null}
      </div>
    </FieldContext.Provider>
  );
}

function canTakeFocus(control: HTMLElement): boolean {
  if (!control.isConnected) return false;
  if ((control as HTMLInputElement).disabled || (control as HTMLInputElement).readOnly) return false;
  if (control.getAttribute("aria-disabled") === "true" || control.getAttribute("aria-readonly") === "true") return false;
  if (control.closest("[hidden],[inert],[aria-hidden='true']")) return false;
  if (control.getClientRects().length === 0) return false;
  const style = getComputedStyle(control);
  return style.visibility !== "hidden" && style.display !== "none";
}

function formIsAvailable(form: HTMLElement): boolean {
  if (!form.isConnected || form.closest("[hidden],[inert],[data-leaving='true']")) return false;
  const modals = [...document.querySelectorAll<HTMLElement>('[role="dialog"][aria-modal="true"], [role="alertdialog"][aria-modal="true"]')]
    .filter((dialog) => !dialog.closest("[data-leaving='true']"));
  const top = modals[modals.length - 1];
  return !top || top.contains(form);
}

/** Focuses the first invalid field's first focusable control in page order; true when it took focus. */
export function focusFirstInvalid(form: HTMLElement | null): boolean {
  if (!form || !formIsAvailable(form)) return false;
  const fields = form.querySelectorAll<HTMLElement>('[data-ui-field][aria-invalid="true"]');
  for (const field of fields) {
    for (const control of fieldControls(field)) {
      if (!canTakeFocus(control)) continue;
      control.focus({ preventScroll: true });
      if (document.activeElement === control) {
        control.scrollIntoView?.({ block: "center" });
        return true;
      }
    }
  }
  return false;
}

/**
 * For forms: call the returned function after a failed submit; the focus moves once the
 * error texts have been drawn.
 */
export function useInvalidFocus(formRef: RefObject<HTMLElement | null>): () => void {
  const [request, setRequest] = useState(0);
  useEffect(() => {
    if (request > 0) focusFirstInvalid(formRef.current);
  }, [request, formRef]);
  return useCallback(() => setRequest((n) => n + 1), []);
}
