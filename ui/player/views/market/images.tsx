import { useEffect, useState } from "react";
import { fetchFileUrl } from "../../../foundation/api";
import { contentImageUrl } from "../../../foundation/content";

export type ImageState = "loading" | "ready" | "failed";

const COVER = "catalog-cover:";
export const HERO_IMAGE = "club-hero.webp";

/** A protected service file as an object URL, released when the caller stops showing it. */
export function useFileImage(path: string | null): { url: string | undefined; state: ImageState } {
  const [held, setHeld] = useState<{ path: string | null; url?: string; state: ImageState }>({ path: null, state: "loading" });
  useEffect(() => {
    if (!path) return;
    const controller = new AbortController();
    let url: string | undefined;
    fetchFileUrl(path, controller.signal).then(
      (made) => {
        if (controller.signal.aborted) return URL.revokeObjectURL(made);
        url = made;
        setHeld({ path, url: made, state: "ready" });
      },
      () => {
        if (!controller.signal.aborted) setHeld({ path, state: "failed" });
      },
    );
    return () => {
      controller.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [path]);
  if (!path) return { url: undefined, state: "ready" };
  return held.path === path ? { url: held.url, state: held.state } : { url: undefined, state: "loading" };
}

/** A catalog image in a fixed box: an uploaded cover, with the hero image as stand-by, or a packaged asset. */
export function ServiceCover({ image, alt = "", className }: { image: unknown; alt?: string; className?: string }) {
  const text = typeof image === "string" ? image : "";
  const coverPath = text.startsWith(COVER) ? `/api/catalog/covers/${encodeURIComponent(text.slice(COVER.length))}` : null;
  const file = useFileImage(coverPath);
  const src = coverPath ? (file.state === "failed" ? contentImageUrl(HERO_IMAGE) : file.url) : contentImageUrl(text || HERO_IMAGE);
  return (
    <span className={`market-cover ${className ?? ""}`} data-state={coverPath ? file.state : "ready"}>
      {src && <img src={src} alt={alt} loading="lazy" />}
    </span>
  );
}
