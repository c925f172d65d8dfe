import { forwardRef, useLayoutEffect, useRef, useState, type ButtonHTMLAttributes, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from "react";
import { contentImageUrl, useSiteSection } from "../content";
import { Icon } from "./icons";
import { badgeTone, formatMoney, type BadgeTone } from "./labels";

function cx(...names: Array<string | false | null | undefined>): string {
  return names.filter(Boolean).join(" ");
}

export type ButtonStyle = "primary" | "secondary" | "danger" | "ghost";
export type ButtonSize = "normal" | "small" | "icon";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonStyle;
  size?: ButtonSize;
  icon?: string;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "normal", icon, className, children, type = "button", ...rest },
  ref,
) {
  return (
    <button ref={ref} type={type} className={cx("ui-button", `ui-button--${variant}`, `ui-button--${size}`, className)} {...rest}>
      {icon ? <Icon name={icon} size={size === "small" ? 15 : 17} /> : null}
      {children}
    </button>
  );
});

/** Opens a workspace dialog by name through the shell's `open`. */
export function OverlayButton({ overlay, open, ...rest }: ButtonProps & { overlay: string; open: (name: string) => void }) {
  return <Button {...rest} onClick={() => open(overlay)} />;
}

/** Link-styled button that moves through the shell's `go`. */
export function TextLink({ onClick, className, children, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button type="button" className={cx("ui-text-link", className)} onClick={onClick} {...rest}>
      {children}
    </button>
  );
}

export function Panel({ title, extra, children, className }: { title?: ReactNode; extra?: ReactNode; children?: ReactNode; className?: string }) {
  return (
    <section className={cx("ui-panel", className)}>
      {title || extra ? (
        <header className="ui-panel__head">
          {title ? <h2 className="ui-panel__title">{title}</h2> : <span />}
          {extra}
        </header>
      ) : null}
      <div className="ui-panel__body">{children}</div>
    </section>
  );
}

export function PageHeading({ eyebrow, title, subtitle, actions }: { eyebrow?: ReactNode; title: ReactNode; subtitle?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="ui-page-heading">
      <div>
        {eyebrow ? <p className="ui-page-heading__eyebrow">{eyebrow}</p> : null}
        <h1 className="ui-page-heading__title">{title}</h1>
        {subtitle ? <p className="ui-page-heading__subtitle">{subtitle}</p> : null}
      </div>
      {actions ? <div className="ui-page-heading__actions">{actions}</div> : null}
    </header>
  );
}

export function Stat({ label, value, detail, icon = "chart", accent }: { label: ReactNode; value: ReactNode; detail?: ReactNode; icon?: string; accent?: boolean }) {
  return (
    <div className={cx("ui-stat", accent && "ui-stat--accent")}>
      <span className="ui-stat__label"><Icon name={icon} size={16} />{label}</span>
      <strong className="ui-stat__value">{value}</strong>
      {detail ? <span className="ui-stat__detail">{detail}</span> : null}
    </div>
  );
}

export function Stats({ children }: { children?: ReactNode }) {
  return <div className="ui-stats">{children}</div>;
}

export interface TabsProps {
  items: ReadonlyArray<{ value: string; label: ReactNode }>;
  value?: string;
  onChange?: (value: string) => void;
  label?: string;
}

export function Tabs({ items, value, onChange, label = "筛选条件" }: TabsProps) {
  const [own, setOwn] = useState(items[0]?.value);
  const active = value ?? own;
  return (
    <div className="ui-tabs" role="group" aria-label={label}>
      {items.map((item) => (
        <button
          key={item.value}
          type="button"
          className={cx("ui-tabs__tab", item.value === active && "is-active")}
          aria-pressed={item.value === active}
          onClick={() => {
            setOwn(item.value);
            onChange?.(item.value);
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}

export function Notice({ tone = "info", icon = "shield", children }: { tone?: "info" | "success" | "warning" | "error"; icon?: string; children?: ReactNode }) {
  return (
    <div className={cx("ui-notice", `ui-notice--${tone}`)}>
      <Icon name={icon} />
      <div className="ui-notice__content">{children}</div>
    </div>
  );
}

export function EmptyState({ title = "暂无相关记录", text = "试试调整筛选条件，或稍后再来看看。", action }: { title?: ReactNode; text?: ReactNode; action?: ReactNode }) {
  return (
    <div className="ui-empty">
      <Icon name="search" size={35} />
      <strong className="ui-empty__title">{title}</strong>
      <p className="ui-empty__text">{text}</p>
      {action}
    </div>
  );
}

export function Money({ amount }: { amount: unknown }) {
  return <span className="ui-money">{formatMoney(amount)}</span>;
}

export const BRAND_IMAGE = "/assets/club-brand.webp";

/** Square picture of an account; the site's brand logo stands in when there is none. */
export function Avatar({ src, name = "用户", size = 40, brandLogo }: { src?: string | null; name?: string; size?: number; brandLogo?: string }) {
  const brand = useSiteSection("brand");
  const useBrand = !src || src.endsWith("club-brand.webp");
  const shown = useBrand ? (brandLogo ?? contentImageUrl(brand.logo)) : src;
  return <img className="ui-avatar" src={shown} alt={name} width={size} height={size} />;
}

export function Timeline({ entries }: { entries: ReadonlyArray<{ title: ReactNode; time: ReactNode; note?: ReactNode }> }) {
  return (
    <ol className="ui-timeline">
      {entries.map((entry, index) => (
        <li key={index} className={cx("ui-timeline__entry", index === 0 && "is-current")} aria-current={index === 0 ? "step" : undefined}>
          <strong>{entry.title}</strong>
          <time>{entry.time}</time>
          {entry.note ? <p>{entry.note}</p> : null}
        </li>
      ))}
    </ol>
  );
}

export function KeyValueList({ items }: { items: ReadonlyArray<[ReactNode, ReactNode]> }) {
  return (
    <dl className="ui-kv">
      {items.map(([label, value], index) => (
        <div key={index} className="ui-kv__row">
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function Progress({ value = 65, label }: { value?: number; label?: string }) {
  const percent = Math.max(0, Math.min(100, Number.isFinite(value) ? value : 0));
  return (
    <div className="ui-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent} aria-label={label}>
      <span className="ui-progress__bar" style={{ width: `${percent}%` }} />
    </div>
  );
}

export function Badge({ children, tone }: { children: string; tone?: BadgeTone }) {
  const chosen = tone ?? badgeTone(children);
  return <span className={cx("ui-badge", `ui-badge--${chosen}`)} data-tone={chosen}>{children}</span>;
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput({ className, ...rest }, ref) {
  return <input ref={ref} className={cx("ui-input", className)} {...rest} />;
});

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea(
  { className, value, onInput, ...rest },
  forwarded,
) {
  const own = useRef<HTMLTextAreaElement | null>(null);
  const grow = () => {
    const area = own.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${area.scrollHeight}px`;
  };
  useLayoutEffect(grow, [value]);
  return (
    <textarea
      ref={(node) => {
        own.current = node;
        if (typeof forwarded === "function") forwarded(node);
        else if (forwarded) forwarded.current = node;
      }}
      className={cx("ui-textarea", className)}
      value={value}
      onInput={(event) => {
        grow();
        onInput?.(event);
      }}
      {...rest}
    />
  );
});

export const Checkbox = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement> & { label?: ReactNode }>(function Checkbox(
  { label, className, ...rest },
  ref,
) {
  return (
    <label className={cx("ui-checkbox", className)}>
      <input ref={ref} type="checkbox" {...rest} />
      <span className="ui-checkbox__box" aria-hidden="true"><Icon name="check" size={13} /></span>
      {label ? <span className="ui-checkbox__label">{label}</span> : null}
    </label>
  );
});
