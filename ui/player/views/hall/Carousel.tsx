import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { Button, Icon, Notice, useMotion } from "../../../foundation/components";
import { contentImageUrl } from "../../../foundation/content";
import { useFrameActions, useFrameLocation, type Row } from "../../../foundation/frame";
import { useCatalog, usePlayerActions, useBanners } from "../../frame";
import { useFileImage } from "../market/images";
import { carouselAdvances, swipeDirection } from "../market/rules";

export const CAROUSEL_INTERVAL_MS = 5_000;
const BANNER_FILE = /^banner-image:([0-9a-f]{64})$/;

function BannerImage({ banner }: { banner: Row }) {
  const image = String(banner.image ?? "");
  const hash = BANNER_FILE.exec(image)?.[1];
  const file = useFileImage(hash ? `/api/banner-images/${hash}` : null);
  if (hash && file.state === "loading") return <p className="hall-banner__state">正在读取图片…</p>;
  if (hash && file.state === "failed")
    return (
      <p className="hall-banner__state">
        <strong>{String(banner.title ?? "")}</strong> 图片暂时无法显示
      </p>
    );
  const src = hash ? file.url : image.startsWith("data:") ? image : contentImageUrl(image);
  return <img className={`hall-banner__image fit-${String(banner.fit ?? "cover")}`} src={src} alt={String(banner.title ?? "")} />;
}

/** The hall's banners: timed, with arrows, dots, keys and swipes, each change restarting the time. */
export function Carousel() {
  const banners = useBanners();
  const catalog = useCatalog();
  const { go } = useFrameActions();
  const { params } = useFrameLocation();
  const { setMarketSelection } = usePlayerActions();
  const motion = useMotion();
  const slides = ((banners.data?.banners as Row[] | undefined) ?? []).filter((b) => b.enabled !== false);
  const [index, setIndex] = useState(0);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [changes, setChanges] = useState(0);
  const imageBox = useRef<HTMLDivElement>(null);
  const swipe = useRef<{ x: number; y: number } | null>(null);
  const count = slides.length;
  const shown = count ? index % count : 0;

  const advances = carouselAdvances({ count, reducedMotion: motion.reduced, hovered, focused, overlayOpen: Boolean(params.overlay) });
  useEffect(() => {
    if (!advances) return;
    const timer = window.setTimeout(() => setIndex((i) => (i + 1) % count), CAROUSEL_INTERVAL_MS);
    return () => window.clearTimeout(timer);
  }, [advances, count, shown, changes]);

  useEffect(() => {
    if (!imageBox.current) return;
    const animation = motion.animate(imageBox.current, [{ opacity: 0.35 }, { opacity: 1 }], { duration: 320, easing: "ease-out" });
    return () => animation?.cancel();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);

  if (count === 0) {
    const error = typeof banners.error === "string" ? banners.error : "";
    return error ? (
      <Notice tone="warning" icon="alert">{error}</Notice>
    ) : (
      <section className="hall-banner hall-banner--empty" aria-label="轮播图">
        <div className="hall-banner__caption">
          <h2>好队友，随时集结</h2>
          <p>找到合拍的实力打手，开启下一场行动</p>
          <Button variant="primary" onClick={() => go("user/workers")}>寻找队友</Button>
        </div>
      </section>
    );
  }

  const move = (to: number) => {
    setIndex(((to % count) + count) % count);
    setChanges((n) => n + 1);
  };
  const banner = slides[shown];
  const follow = () => {
    if (banner.id === "banner-ace" && String(banner.target) === "user/service") {
      const first = catalog[0];
      if (!first) return go("user/play-menu");
      setMarketSelection((current) => ({ ...current, service: { id: String(first.id) } }));
      return go("user/service");
    }
    go(String(banner.target));
  };
  const onKey = (event: KeyboardEvent) => {
    if (count < 2) return;
    if (event.key === "ArrowLeft") move(shown - 1);
    else if (event.key === "ArrowRight") move(shown + 1);
    else return;
    event.preventDefault();
  };
  const onPointerDown = (event: PointerEvent) => {
    swipe.current = { x: event.clientX, y: event.clientY };
  };
  const onPointerUp = (event: PointerEvent) => {
    const start = swipe.current;
    swipe.current = null;
    if (!start || count < 2) return;
    const direction = swipeDirection(event.clientX - start.x, event.clientY - start.y);
    if (direction) move(shown + direction);
  };

  return (
    <section
      className="hall-banner"
      aria-roledescription="carousel"
      aria-label="轮播图"
      onKeyDown={onKey}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocused(false);
      }}
      onPointerDown={onPointerDown}
      onPointerUp={onPointerUp}
    >
      <div className="hall-banner__frame" aria-live={advances ? "off" : "polite"}>
        <div className="hall-banner__picture" ref={imageBox}>
          <BannerImage key={String(banner.id)} banner={banner} />
        </div>
        <div className="hall-banner__caption">
          <h2>{String(banner.title ?? "")}</h2>
          {banner.target ? <Button variant="primary" onClick={follow}>{String(banner.label || "查看详情")}</Button> : null}
        </div>
      </div>
      {count > 1 && (
        <>
          <button type="button" className="hall-banner__arrow is-prev" aria-label="上一张轮播图" onClick={() => move(shown - 1)}>
            <Icon name="left" />
          </button>
          <button type="button" className="hall-banner__arrow is-next" aria-label="下一张轮播图" onClick={() => move(shown + 1)}>
            <Icon name="right" />
          </button>
          <div className="hall-banner__dots">
            {slides.map((slide, i) => (
              <button
                key={String(slide.id ?? i)}
                type="button"
                className={i === shown ? "is-active" : ""}
                aria-current={i === shown}
                aria-label={`切换到第 ${i + 1} 张：${String(slide.title ?? "")}`}
                onClick={() => move(i)}
              />
            ))}
          </div>
        </>
      )}
    </section>
  );
}
