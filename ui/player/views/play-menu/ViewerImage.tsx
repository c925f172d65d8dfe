import { useEffect, useState } from "react";
import { Button } from "../../../foundation/components";
import { fetchFileUrl } from "../../../foundation/api";
import { contentImageUrl } from "../../../foundation/content";

const COVER = "catalog-cover:";
export const VIEWER_IMAGE_LIMIT_MS = 15_000;

/** One picture of the viewer, with its loading text and a retry after a failure. */
export function ViewerImage({ image, alt }: { image: string; alt: string }) {
  const [attempt, setAttempt] = useState(0);
  const [state, setState] = useState<"loading" | "ready" | "failed">("loading");
  const [fileUrl, setFileUrl] = useState<string>();
  const isFile = image.startsWith(COVER);

  useEffect(() => {
    setState("loading");
    if (!isFile) return;
    const controller = new AbortController();
    let timedOut = false;
    const limit = window.setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, VIEWER_IMAGE_LIMIT_MS);
    let url: string | undefined;
    fetchFileUrl(`/api/catalog/covers/${encodeURIComponent(image.slice(COVER.length))}`, controller.signal).then(
      (made) => {
        window.clearTimeout(limit);
        // Answered after this image went away: nobody will show or release it.
        if (controller.signal.aborted) return URL.revokeObjectURL(made);
        url = made;
        setFileUrl(made);
        setState("ready");
      },
      () => {
        window.clearTimeout(limit);
        if (!controller.signal.aborted || timedOut) setState("failed");
      },
    );
    return () => {
      window.clearTimeout(limit);
      controller.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [image, isFile, attempt]);

  const src = isFile ? fileUrl : `${contentImageUrl(image)}${attempt ? `?reload=${attempt}` : ""}`;
  return (
    <figure className="play-viewer__image">
      {state === "loading" && <p className="market-muted">图片加载中…</p>}
      {state === "failed" ? (
        <p>
          图片暂时无法加载 <Button size="small" onClick={() => setAttempt((n) => n + 1)}>重新加载图片</Button>
        </p>
      ) : (
        src && <img src={src} alt={alt} onLoad={() => setState("ready")} onError={() => setState("failed")} hidden={state !== "ready"} />
      )}
    </figure>
  );
}
