import { useRef, useState, type FormEvent, type ReactNode } from "react";
import { Button, Field, Icon, Notice, Select, TextArea, TextInput, useInvalidFocus } from "../components";
import {
  cancelText, fieldType, initialValues, isDangerSubmit, MAX_TEXT, readUpload, RESTORED_NOTICE, UPLOAD_READ_FAILED,
  validateValues, warnsInTitle, type FieldValue, type OverlayValues, type UploadValue,
} from "./form-rules";
import type { OverlayDef, OverlayField } from "./table";

export const UPLOAD_HELP = "支持 PNG、JPG、WebP · 每张不超过 2 MB";
export const UPLOAD_PICK = "选择凭证图片";

export interface OverlayFormProps {
  def: OverlayDef;
  /** Values saved earlier for this overlay (the workspace record of the same id). */
  saved?: Record<string, unknown>;
  /** Workspace-specific starting values for single fields. */
  defaultFor?: (field: OverlayField) => FieldValue | undefined;
  /** Checks beyond the plain rules, by field label. */
  extraValidate?: (values: OverlayValues) => Record<string, string>;
  /** Upload fields that must hold a file, with the text shown when empty. */
  requiredUpload?: string;
  /** Names that each get a rating of their own (sent as `打手评分`). */
  workerRatings?: readonly string[];
  /** Content shown between the description and the fields. */
  children?: ReactNode;
  onSubmit: (values: Record<string, unknown>) => Promise<unknown> | unknown;
  onCancel: () => void;
}

function RatingInput({ label, value, onChange }: { label: string; value: number; onChange: (value: number) => void }) {
  return (
    <div className="orvex-rating" role="group" aria-label={label}>
      {[1, 2, 3, 4, 5].map((n) => (
        <button key={n} type="button" className={`orvex-rating__star${n <= value ? " is-on" : ""}`} aria-label={`${n}星`} aria-pressed={n === value} onClick={() => onChange(n)}>
          <Icon name="star" size={20} />
        </button>
      ))}
      <span className="orvex-rating__value">{value} 分</span>
    </div>
  );
}

/** The form of every overlay without a body of its own. */
export function OverlayForm({ def, saved, defaultFor, extraValidate, requiredUpload, workerRatings = [], children, onSubmit, onCancel }: OverlayFormProps) {
  const [values, setValues] = useState<OverlayValues>(() => initialValues(def, saved, defaultFor));
  const [ratings, setRatings] = useState<Record<string, number>>(() => Object.fromEntries(workerRatings.map((name) => [name, 5])));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const formRef = useRef<HTMLFormElement | null>(null);
  const focusInvalid = useInvalidFocus(formRef);

  const change = (label: string, value: FieldValue) => {
    setValues((current) => ({ ...current, [label]: value }));
    setErrors((current) => {
      if (!(label in current)) return current;
      const next = { ...current };
      delete next[label];
      return next;
    });
  };

  const pickFile = async (label: string, file: File | undefined) => {
    if (!file) return;
    try {
      change(label, await readUpload(file));
    } catch (error) {
      change(label, null);
      setErrors((current) => ({ ...current, [label]: error instanceof Error ? error.message : UPLOAD_READ_FAILED }));
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const found = { ...validateValues(def, values), ...(extraValidate?.(values) ?? {}) };
    if (requiredUpload) {
      for (const field of def.fields ?? []) {
        if (fieldType(field) === "upload" && !values[field.label]) found[field.label] = requiredUpload;
      }
    }
    if (Object.keys(found).length > 0) {
      setErrors(found);
      focusInvalid();
      return;
    }
    const sent: Record<string, unknown> = {};
    const files: UploadValue[] = [];
    for (const field of def.fields ?? []) {
      const value = values[field.label];
      if (fieldType(field) === "upload") {
        const upload = value as UploadValue | null;
        if (upload) files.push(upload);
        sent[field.label] = upload ? upload.name : "";
      } else {
        sent[field.label] = typeof value === "string" ? value.trim() : value;
      }
    }
    sent.files = files;
    if (workerRatings.length > 0) sent["打手评分"] = { ...ratings };
    setBusy(true);
    try {
      await onSubmit(sent);
    } finally {
      if (formRef.current) setBusy(false);
    }
  };

  const restored = Boolean(saved) && (def.fields?.length ?? 0) > 0;
  return (
    <form ref={formRef} className="orvex-overlay-form" onSubmit={submit} noValidate>
      {def.description ? <Notice tone={warnsInTitle(def.title) ? "warning" : "info"}>{def.description}</Notice> : null}
      {restored ? <p className="orvex-overlay-form__restored">{RESTORED_NOTICE}</p> : null}
      {children}
      {(def.fields ?? []).map((field) => {
        const type = fieldType(field);
        const value = values[field.label];
        const error = errors[field.label];
        if (type === "select") {
          return (
            <Field key={field.label} label={field.label} error={error}>
              <Select options={field.options ?? []} value={String(value ?? "")} onChange={(next) => change(field.label, next)} />
            </Field>
          );
        }
        if (type === "textarea") {
          const text = String(value ?? "");
          return (
            <Field key={field.label} label={field.label} error={error} help={`${text.length}/${MAX_TEXT}`}>
              <TextArea value={text} maxLength={MAX_TEXT} placeholder={`请输入${field.label}`} rows={3} onChange={(event) => change(field.label, event.target.value.slice(0, MAX_TEXT))} />
            </Field>
          );
        }
        if (type === "upload") {
          const upload = value as UploadValue | null;
          return (
            <Field key={field.label} label={field.label} error={error} help={UPLOAD_HELP}>
              <label className="orvex-upload">
                <input type="file" accept="image/png,image/jpeg,image/webp" className="ui-visually-hidden" onChange={(event) => void pickFile(field.label, event.target.files?.[0])} />
                <Icon name="upload" size={16} />
                <span>{upload ? upload.name : UPLOAD_PICK}</span>
              </label>
            </Field>
          );
        }
        if (type === "rating") {
          return (
            <Field key={field.label} label={field.label} error={error}>
              <RatingInput label={field.label} value={Number(value) || 5} onChange={(next) => change(field.label, next)} />
            </Field>
          );
        }
        return (
          <Field key={field.label} label={field.label} error={error}>
            <TextInput
              type={type === "number" ? "number" : type === "date" ? "date" : "text"}
              inputMode={type === "number" ? "decimal" : undefined}
              value={String(value ?? "")}
              onChange={(event) => change(field.label, event.target.value)}
            />
          </Field>
        );
      })}
      {workerRatings.map((name) => (
        <Field key={`worker:${name}`} label={name}>
          <RatingInput label={name} value={ratings[name] ?? 5} onChange={(next) => setRatings((current) => ({ ...current, [name]: next }))} />
        </Field>
      ))}
      <div className="orvex-overlay-form__actions">
        <Button onClick={onCancel}>{cancelText(def.submit)}</Button>
        <Button type="submit" variant={isDangerSubmit(def.submit) ? "danger" : "primary"} disabled={busy}>{def.submit ?? "确认"}</Button>
      </div>
    </form>
  );
}
