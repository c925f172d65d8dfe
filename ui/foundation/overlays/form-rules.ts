import type { OverlayDef, OverlayField } from "./table";

export interface UploadValue {
  name: string;
  data: string;
}

export type FieldValue = string | number | UploadValue | null;
export type OverlayValues = Record<string, FieldValue>;

export const MAX_TEXT = 200;
export const MAX_UPLOAD_BYTES = 2 * 1024 * 1024;
export const UPLOAD_TYPES = ["image/png", "image/jpeg", "image/webp"];
export const UPLOAD_REFUSED = "请选择 2 MB 以内的 PNG、JPG 或 WebP 图片";
export const UPLOAD_READ_FAILED = "文件读取失败";
export const RESTORED_NOTICE = "已恢复上次保存的内容";

const SHANGHAI_DATE = new Intl.DateTimeFormat("en-CA", { timeZone: "Asia/Shanghai", year: "numeric", month: "2-digit", day: "2-digit" });

/** Today in Beijing as YYYY-MM-DD. */
export function todayInShanghai(now: Date = new Date()): string {
  return SHANGHAI_DATE.format(now);
}

export function fieldType(field: OverlayField): NonNullable<OverlayField["type"]> {
  return field.type ?? "text";
}

/** Per-field default when nothing was saved; a workspace may override single fields. */
export function plainDefault(field: OverlayField): FieldValue {
  switch (fieldType(field)) {
    case "select":
      return field.options?.[0] ?? "";
    case "rating":
      return 5;
    case "date":
      return todayInShanghai();
    case "upload":
      return null;
    default:
      return "";
  }
}

export function initialValues(
  def: OverlayDef,
  saved: Record<string, unknown> | undefined,
  defaultFor: (field: OverlayField) => FieldValue | undefined = () => undefined,
): OverlayValues {
  const values: OverlayValues = {};
  for (const field of def.fields ?? []) {
    const stored = saved?.[field.label];
    if (saved && stored !== undefined && stored !== null && fieldType(field) !== "upload") {
      values[field.label] = typeof stored === "number" ? stored : String(stored);
    } else {
      values[field.label] = defaultFor(field) ?? plainDefault(field);
    }
  }
  return values;
}

/** Dialogs whose title speaks of ending something show their description as a warning. */
export function warnsInTitle(title: string): boolean {
  return ["取消", "退出", "删除", "关闭"].some((word) => title.includes(word));
}

export function isDangerSubmit(submit: string | undefined): boolean {
  return ["确认删除", "确认停用", "确认关闭"].some((word) => (submit ?? "").includes(word));
}

export function cancelText(submit: string | undefined): string {
  return submit === "关闭" ? "返回" : "取消";
}

function isBlank(value: FieldValue | undefined): boolean {
  return value === null || value === undefined || (typeof value === "string" && value.trim() === "");
}

/** Errors by field label for the plain rules; upload and rating fields are not checked here. */
export function validateValues(def: OverlayDef, values: OverlayValues): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const field of def.fields ?? []) {
    const type = fieldType(field);
    if (type === "upload" || type === "rating") continue;
    const value = values[field.label];
    const { label } = field;
    if (isBlank(value)) {
      errors[label] = `请填写${label}`;
      continue;
    }
    const text = String(value).trim();
    if (type === "number") {
      const number = Number(text);
      if (!Number.isFinite(number) || number < 0) {
        errors[label] = "请输入有效的非负数字";
        continue;
      }
    }
    if (label.includes("手机") && !/^1\d{10}$/.test(text)) {
      errors[label] = "请输入11位手机号";
      continue;
    }
    if ((label.includes("比例") || label.includes("百分")) && Number(text) > 100) {
      errors[label] = "比例不能超过100%";
    }
  }
  return errors;
}

/** Reads an evidence image: PNG, JPEG or WebP, not empty, at most 2 MiB. */
export function readUpload(file: File): Promise<UploadValue> {
  if (!UPLOAD_TYPES.includes(file.type) || file.size === 0 || file.size > MAX_UPLOAD_BYTES) {
    return Promise.reject(new Error(UPLOAD_REFUSED));
  }
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === "string") resolve({ name: file.name, data: reader.result });
      else reject(new Error(UPLOAD_READ_FAILED));
    };
    reader.onerror = () => reject(new Error(UPLOAD_READ_FAILED));
    reader.readAsDataURL(file);
  });
}
