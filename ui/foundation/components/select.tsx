import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useField } from "./field";
import { Icon } from "./icons";
import { tierLabel } from "./labels";
import { useMobileLayout } from "./layout";

export type SelectOption = string | number | { value: string | number; label?: string; disabled?: boolean };

interface NormalOption {
  value: string;
  label: string;
  disabled: boolean;
}

function normalise(option: SelectOption): NormalOption {
  if (typeof option === "object" && option !== null) {
    return { value: String(option.value), label: tierLabel(option.label ?? option.value), disabled: Boolean(option.disabled) };
  }
  return { value: String(option), label: tierLabel(option), disabled: false };
}

/** The chosen option: the one equal to the value as text, else the first enabled one. */
export function chosenOption(options: readonly SelectOption[], value: unknown): NormalOption | null {
  const list = options.map(normalise);
  if (value !== undefined && value !== null) {
    const match = list.find((option) => option.value === String(value));
    if (match) return match;
  }
  return list.find((option) => !option.disabled) ?? null;
}

export interface SelectProps {
  options: readonly SelectOption[];
  value?: string | number | null;
  defaultValue?: string | number;
  onChange?: (value: string) => void;
  disabled?: boolean;
  name?: string;
  "aria-label"?: string;
  className?: string;
}

const GAP = 5;
const MARGIN = 8;

export function Select({ options, value, defaultValue, onChange, disabled = false, name, className, ...aria }: SelectProps) {
  const field = useField();
  const mobile = useMobileLayout();
  const [ownValue, setOwnValue] = useState<string | number | undefined>(defaultValue);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  const list = options.map(normalise);
  const current = value !== undefined ? value : ownValue;
  const chosen = chosenOption(options, current);
  const empty = chosen === null;
  const inactive = disabled || empty;
  const sheetTitle = field?.label ?? aria["aria-label"] ?? "请选择";

  const choose = (option: NormalOption) => {
    if (option.disabled) return;
    setOwnValue(option.value);
    setOpen(false);
    triggerRef.current?.focus();
    if (option.value !== chosen?.value) onChange?.(option.value);
  };

  const openList = () => {
    if (inactive) return;
    setActive(Math.max(0, list.findIndex((option) => option.value === chosen?.value)));
    setOpen(true);
  };

  // Below the trigger, aligned to its start, kept inside the view.
  useLayoutEffect(() => {
    if (!open || mobile) return;
    const trigger = triggerRef.current;
    const panel = listRef.current;
    if (!trigger || !panel) return;
    const rect = trigger.getBoundingClientRect();
    const width = panel.offsetWidth;
    const height = panel.offsetHeight;
    const maxLeft = window.innerWidth - MARGIN - width;
    const maxTop = window.innerHeight - MARGIN - height;
    setPosition({
      left: Math.max(MARGIN, Math.min(rect.left, maxLeft)),
      top: Math.max(MARGIN, Math.min(rect.bottom + GAP, maxTop)),
    });
  }, [open, mobile]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!listRef.current?.contains(target) && !triggerRef.current?.contains(target)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);

  const move = (step: number) => {
    if (!list.some((option) => !option.disabled)) return;
    let next = active;
    do {
      next = (next + step + list.length) % list.length;
    } while (list[next].disabled);
    setActive(next);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (!open) openList();
      else move(event.key === "ArrowDown" ? 1 : -1);
    } else if ((event.key === "Enter" || event.key === " ") && open) {
      event.preventDefault();
      if (list[active]) choose(list[active]);
    } else if (event.key === "Escape" && open) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    } else if (event.key === "Tab" && open) {
      setOpen(false);
    }
  };

  const host = (triggerRef.current?.closest('[role="dialog"], [role="alertdialog"]') as HTMLElement | null) ?? document.body;
  const optionId = (index: number) => `${listId}-option-${index}`;

  const listbox = (
    <div
      ref={listRef}
      id={listId}
      role="listbox"
      className="ui-select__list"
      aria-labelledby={field?.labelId}
      aria-label={field ? undefined : aria["aria-label"]}
      style={!mobile && position ? { position: "fixed", top: position.top, left: position.left } : !mobile ? { position: "fixed", visibility: "hidden" } : undefined}
    >
      {list.map((option, index) => (
        <div
          key={option.value}
          id={optionId(index)}
          role="option"
          aria-selected={option.value === chosen?.value}
          aria-disabled={option.disabled || undefined}
          className={`ui-select__option${index === active ? " is-active" : ""}`}
          onPointerDown={(event) => event.preventDefault()}
          onClick={() => choose(option)}
        >
          <span>{option.label}</span>
          {option.value === chosen?.value ? <Icon name="check" size={15} /> : null}
        </div>
      ))}
    </div>
  );

  return (
    <div className={`ui-select${className ? ` ${className}` : ""}`}>
      <button
        ref={triggerRef}
        type="button"
        role="combobox"
        className="ui-select__trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open && active >= 0 ? optionId(active) : undefined}
        aria-required={field?.required || undefined}
        aria-label={aria["aria-label"]}
        disabled={inactive}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKeyDown}
      >
        <span>{empty ? "暂无可选项" : chosen.label}</span>
        <Icon name="right" size={15} className="ui-select__chevron" />
      </button>
      {name ? <input type="hidden" name={name} value={chosen?.value ?? ""} /> : null}
      {open
        ? createPortal(
            mobile ? (
              <div className="ui-select__sheet-layer">
                <div className="ui-select__backdrop" aria-hidden="true" onClick={() => setOpen(false)} onTouchStart={() => setOpen(false)} />
                <div className="ui-select__sheet" onKeyDown={onKeyDown}>
                  <div className="ui-select__sheet-bar">
                    <strong>{sheetTitle}</strong>
                    <button type="button" className="ui-select__sheet-close" aria-label="关闭选择" onClick={() => setOpen(false)}>
                      <Icon name="close" />
                    </button>
                  </div>
                  {listbox}
                </div>
              </div>
            ) : listbox,
            host,
          )
        : null}
    </div>
  );
}
