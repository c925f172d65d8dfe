import { formatTime } from "../components";

export interface EvidenceFile {
  id?: string;
  name: string;
  url: string;
  mime?: string;
  size?: number;
  durationMs?: number | null;
}

export interface EvidenceSection {
  title: string;
  files: EvidenceFile[];
  /** Shown under the files, e.g. the completion's description and uploader. */
  note?: string;
}

type Row = Record<string, unknown>;

export function isVideo(file: Pick<EvidenceFile, "mime">): boolean {
  return typeof file.mime === "string" && file.mime.startsWith("video/");
}

/** Name · size in KB (rounded up) and, for videos, · seconds with one decimal + " 秒". */
export function evidenceCaption(file: EvidenceFile): string {
  const kb = Math.ceil((Number(file.size) || 0) / 1024);
  let caption = `${file.name} · ${kb} KB`;
  if (isVideo(file) && file.durationMs !== null && file.durationMs !== undefined && Number.isFinite(Number(file.durationMs))) {
    caption += ` · ${(Number(file.durationMs) / 1000).toFixed(1)} 秒`;
  }
  return caption;
}

function files(value: unknown): EvidenceFile[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((entry): entry is Row => typeof entry === "object" && entry !== null && typeof (entry as Row).url === "string")
    .map((entry) => ({
      id: entry.id === undefined ? undefined : String(entry.id),
      name: String(entry.name ?? ""),
      url: String(entry.url),
      mime: typeof entry.mime === "string" ? entry.mime : undefined,
      size: Number(entry.size) || 0,
      durationMs: entry.durationMs === null || entry.durationMs === undefined ? null : Number(entry.durationMs),
    }));
}

function filesOf(record: unknown): EvidenceFile[] {
  return record && typeof record === "object" ? files((record as Row).files) : [];
}

/** The sections of an order's evidence, each only when it has files. */
export function orderEvidenceSections(order: Row): EvidenceSection[] {
  const sections: EvidenceSection[] = [];
  const push = (title: string, list: EvidenceFile[], note?: string) => {
    if (list.length > 0) sections.push({ title, files: list, note });
  };
  push("需求截图", files(order.requestProofs));
  push("阶段凭证", files(order.progressProofs));
  const completion = order.completion && typeof order.completion === "object" ? (order.completion as Row) : null;
  if (completion) {
    const description = String(completion.description ?? "") || "未填写结单说明";
    push("结单凭证", filesOf(completion), `${description}\n上传人 ${String(completion.worker ?? "")} · ${formatTime(completion.time)}`);
  }
  push("售后截图", filesOf(order.afterSale));
  (Array.isArray(order.previousAfterSales) ? order.previousAfterSales : []).forEach((record, index) => push(`历史售后凭证 ${index + 1}`, filesOf(record)));
  (Array.isArray(order.previousCompletions) ? order.previousCompletions : []).forEach((record, index) => push(`历史结单凭证 ${index + 1}`, filesOf(record)));
  return sections;
}
