import { useEffect, useState } from "react";
import { fetchFileUrl, FILE_REFUSED_MESSAGE } from "../../../foundation/api";
import { EmptyState, Notice, formatTime } from "../../../foundation/components";
import { useOrder, type Row } from "../../../foundation/frame";
import "./order.css";

const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);
const filesOf = (value: unknown): Row[] => (Array.isArray(value) ? value.filter((entry): entry is Row => asRow(entry) !== null) : []);

export interface GallerySection {
  title: string;
  files: Row[];
  note?: string;
}

/** The gallery's sections in order, each only when it has files. */
export function gallerySections(order: Row): GallerySection[] {
  const completion = asRow(order.completion);
  const afterSale = asRow(order.afterSale);
  const sections: GallerySection[] = [
    { title: "需求截图", files: filesOf(order.requestProofs) },
    { title: "阶段凭证", files: filesOf(order.progressProofs) },
    {
      title: "结单凭证",
      files: filesOf(completion?.files),
      note: completion ? `${String(completion.description || "未填写结单说明")} · 上传人 ${String(completion.worker ?? "")} · ${formatTime(completion.time)}` : undefined,
    },
    { title: "售后截图", files: filesOf(afterSale?.files) },
    ...filesOf(order.previousAfterSales).map((entry, index) => ({ title: `历史售后凭证 ${index + 1}`, files: filesOf(entry.files) })),
    ...filesOf(order.previousCompletions).map((entry, index) => ({ title: `历史结单凭证 ${index + 1}`, files: filesOf(entry.files) })),
  ];
  return sections.filter((section) => section.files.length > 0);
}

export function caption(file: Row): string {
  const kb = Math.ceil((Number(file.size) || 0) / 1024);
  const duration = typeof file.durationMs === "number" ? ` · ${(file.durationMs / 1000).toFixed(1)} 秒` : "";
  return `${String(file.name ?? "")} · ${kb} KB${duration}`;
}

function EvidenceItem({ file }: { file: Row }) {
  const [state, setState] = useState<{ url?: string; error?: string }>({});
  const path = String(file.url ?? "");
  useEffect(() => {
    const controller = new AbortController();
    let made: string | undefined;
    fetchFileUrl(path, controller.signal).then(
      (url) => {
        if (controller.signal.aborted) URL.revokeObjectURL(url);
        else {
          made = url;
          setState({ url });
        }
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) setState({ error: failure instanceof Error && failure.message ? failure.message : FILE_REFUSED_MESSAGE });
      },
    );
    return () => {
      controller.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [path]);
  const video = String(file.mime ?? "").startsWith("video/");
  return (
    <figure className="gallery__item">
      {state.error ? <Notice tone="warning" icon="alert">{state.error}</Notice> : !state.url ? <p role="status">正在读取凭证…</p> : video ? (
        <video src={state.url} controls aria-label={String(file.name ?? "")} />
      ) : (
        <img src={state.url} alt={String(file.name ?? "")} />
      )}
      <figcaption>{caption(file)}</figcaption>
    </figure>
  );
}

/** "查看结单凭证": every evidence file of the order, read with the session. */
export default function Gallery() {
  const order = useOrder();
  const sections = order ? gallerySections(order) : [];
  if (sections.length === 0) return <EmptyState title="暂无订单凭证" text="上传的截图和视频会保存在此处。" />;
  return (
    <div className="gallery">
      {sections.map((section) => (
        <section key={section.title} aria-label={section.title}>
          <h3>{section.title}</h3>
          <div className="gallery__grid">{section.files.map((file) => <EvidenceItem key={String(file.id ?? file.url)} file={file} />)}</div>
          {section.note ? <p>{section.note}</p> : null}
        </section>
      ))}
    </div>
  );
}
