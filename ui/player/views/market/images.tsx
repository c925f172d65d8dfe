import { useEffect, useRef, useState, type RefObject } from "react";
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

/** True once the element has come near the viewport (at once where nothing can tell). */
function useNearView(): [RefObject<HTMLSpanElement | null>, boolean] {
  const ref = useRef<HTMLSpanElement>(null);
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (near || !ref.current) return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setNear(true);
    }, { rootMargin: "200px" });
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, [near]);
  return [ref, near];
}

/** A catalog image in a fixed box: an uploaded cover, with the hero image as stand-by, or a packaged asset. */
export function ServiceCover({ image, alt = "", className }: { image: unknown; alt?: string; className?: string }) {
  const text = typeof image === "string" ? image : "";
  const coverPath = text.startsWith(COVER) ? `/api/catalog/covers/${encodeURIComponent(text.slice(COVER.length))}` : null;
  // A long directory fetches only the covers a player can scroll to soon.
  const [box, near] = useNearView();
  const file = useFileImage(near ? coverPath : null);
  const state = coverPath && !near ? "loading" : file.state;
  const src = coverPath ? (state === "failed" ? contentImageUrl(HERO_IMAGE) : file.url) : contentImageUrl(text || HERO_IMAGE);
  return (
    <span ref={box} className={`market-cover ${className ?? ""}`} data-state={coverPath ? state : "ready"}>
      {src && <img src={src} alt={alt} loading="lazy" />}
    </span>
  );
}
