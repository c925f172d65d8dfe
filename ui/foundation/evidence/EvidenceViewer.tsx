import { useEffect, useMemo, useState, type KeyboardEvent } from "react";
import { fetchFileUrl } from "../api";
import { Button, EmptyState } from "../components";
import { evidenceCaption, isVideo, type EvidenceFile, type EvidenceSection } from "./rules";
import "./evidence.css";

export type { EvidenceFile, EvidenceSection };

export interface EvidenceViewerProps {
  sections: readonly EvidenceSection[];
  /** Accessible name of the viewer region. */
  label?: string;
}

type Shown = { state: "loading" } | { state: "ready"; url: string } | { state: "failed"; message: string };

/** Reads one file with the session; the object URL lives as long as the file is shown. */
function useFileUrl(url: string): Shown {
  const [shown, setShown] = useState<Shown>({ state: "loading" });
  useEffect(() => {
    const abort = new AbortController();
    let objectUrl = "";
    setShown({ state: "loading" });
    fetchFileUrl(url, abort.signal).then(
      (made) => {
        if (abort.signal.aborted) {
          URL.revokeObjectURL(made);
          return;
        }
        objectUrl = made;
        setShown({ state: "ready", url: made });
      },
      (failure: unknown) => {
        if (abort.signal.aborted) return;
        setShown({ state: "failed", message: failure instanceof Error && failure.message ? failure.message : "无权读取文件，或文件已失效" });
      },
    );
    return () => {
      abort.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [url]);
  return shown;
}

function Stage({ file }: { file: EvidenceFile }) {
  const shown = useFileUrl(file.url);
  return (
    <figure className="evidence-viewer__stage">
      {shown.state === "loading" ? <p className="evidence-viewer__status">正在读取凭证…</p> : null}
      {shown.state === "failed" ? <p className="evidence-viewer__status" role="alert">{shown.message}</p> : null}
      {shown.state === "ready" ? (
        isVideo(file) ? (
          <video className="evidence-viewer__video" src={shown.url} controls aria-label={file.name} />
        ) : (
          <img className="evidence-viewer__image" src={shown.url} alt={file.name} />
        )
      ) : null}
      <figcaption>{evidenceCaption(file)}</figcaption>
    </figure>
  );
}

/**
 * Order evidence: one file at a time on a stage, every file listed by section; the arrow keys
 * (and Home/End) move between files. Sections without files are left out by the caller.
 */
export function EvidenceViewer({ sections, label = "订单凭证" }: EvidenceViewerProps) {
  const flat = useMemo(() => sections.flatMap((section, s) => section.files.map((file, f) => ({ file, s, f }))), [sections]);
  const [index, setIndex] = useState(0);
  if (flat.length === 0) return <EmptyState title="暂无订单凭证" text="上传的截图和视频会保存在此处。" />;
  const current = Math.min(index, flat.length - 1);
  const item = flat[current]!;
  const move = (to: number) => setIndex(Math.max(0, Math.min(flat.length - 1, to)));
  const onKey = (event: KeyboardEvent<HTMLElement>) => {
    if (event.target instanceof HTMLVideoElement) return;
    const to = event.key === "ArrowRight" || event.key === "ArrowDown" ? current + 1
      : event.key === "ArrowLeft" || event.key === "ArrowUp" ? current - 1
      : event.key === "Home" ? 0 : event.key === "End" ? flat.length - 1 : null;
    if (to === null) return;
    event.preventDefault();
    move(to);
  };
  let position = 0;
  return (
    <section className="evidence-viewer" aria-label={label} onKeyDown={onKey}>
      <Stage key={`${current}:${item.file.url}`} file={item.file} />
      <div className="evidence-viewer__nav">
        <Button size="small" variant="secondary" disabled={current === 0} onClick={() => move(current - 1)}>上一份</Button>
        <span aria-live="polite">{`${current + 1} / ${flat.length}`}</span>
        <Button size="small" variant="secondary" disabled={current === flat.length - 1} onClick={() => move(current + 1)}>下一份</Button>
      </div>
      {sections.map((section) => (
        <div key={section.title} className="evidence-viewer__section">
          <h3>{section.title}</h3>
          <ul>
            {section.files.map((file) => {
              const at = position++;
              return (
                <li key={`${at}:${file.url}`}>
                  <button type="button" className="evidence-viewer__pick" aria-current={at === current ? "true" : undefined} onClick={() => move(at)}>
                    {file.name || `文件 ${at + 1}`}
                  </button>
                </li>
              );
            })}
          </ul>
          {section.note ? <p className="evidence-viewer__note">{section.note}</p> : null}
        </div>
      ))}
    </section>
  );
}
