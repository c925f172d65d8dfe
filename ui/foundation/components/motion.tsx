import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode, type RefObject } from "react";

export type MotionPreference = "reduce" | "system";

export const MOTION_STORAGE_KEY = "club-motion-preference";
export const MOTION_EASING = "cubic-bezier(.2,.8,.2,1)";

export function readMotionPreference(): MotionPreference {
  try {
    return window.localStorage.getItem(MOTION_STORAGE_KEY) === "reduce" ? "reduce" : "system";
  } catch {
    return "system";
  }
}

function storeMotionPreference(value: MotionPreference): void {
  try {
    window.localStorage.setItem(MOTION_STORAGE_KEY, value);
  } catch {
    // An unwritable store only costs the preference after reload.
  }
}

function systemWantsReduced(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export interface MotionState {
  preference: MotionPreference;
  setPreference: (value: MotionPreference) => void;
  reduced: boolean;
  /** Starts an animation unless motion is reduced; running ones are cancelled when it turns on. */
  animate: (element: Element, keyframes: Keyframe[], options: KeyframeAnimationOptions) => Animation | null;
}

const running = new Set<Animation>();

function startAnimation(reduced: boolean, element: Element, keyframes: Keyframe[], options: KeyframeAnimationOptions) {
  if (reduced || typeof (element as HTMLElement).animate !== "function") return null;
  const animation = element.animate(keyframes, { easing: MOTION_EASING, ...options });
  running.add(animation);
  const forget = () => running.delete(animation);
  animation.addEventListener?.("finish", forget);
  animation.addEventListener?.("cancel", forget);
  return animation;
}

// Without a provider nothing animates.
const MotionContext = createContext<MotionState>({
  preference: "system",
  setPreference: () => {},
  reduced: true,
  animate: () => null,
});

export function MotionPreferenceProvider({ children }: { children?: ReactNode }) {
  const [preference, setPreferenceState] = useState<MotionPreference>(readMotionPreference);
  const [systemReduced, setSystemReduced] = useState(systemWantsReduced);
  const [hidden, setHidden] = useState(() => document.hidden);

  useEffect(() => {
    const onVisibility = () => setHidden(document.hidden);
    document.addEventListener("visibilitychange", onVisibility);
    const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
    const onQuery = () => setSystemReduced(Boolean(query?.matches));
    query?.addEventListener("change", onQuery);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      query?.removeEventListener("change", onQuery);
    };
  }, []);

  const setPreference = useCallback((value: MotionPreference) => {
    setPreferenceState(value);
    storeMotionPreference(value);
  }, []);

  const reduced = preference === "reduce" || systemReduced || hidden;
  // Reduced motion also covers a hidden document; "reduced" is re-read at call time so that
  // nothing starts in the background between a visibility change and the next render.
  const animate = useCallback(
    (element: Element, keyframes: Keyframe[], options: KeyframeAnimationOptions) =>
      startAnimation(reduced || document.hidden, element, keyframes, options),
    [reduced],
  );

  useLayoutEffect(() => {
    if (!reduced) return;
    for (const animation of [...running]) animation.cancel();
    running.clear();
  }, [reduced]);

  const value = useMemo(() => ({ preference, setPreference, reduced, animate }), [preference, setPreference, reduced, animate]);
  return <MotionContext.Provider value={value}>{children}</MotionContext.Provider>;
}

export function useMotion(): MotionState {
  return useContext(MotionContext);
}

/** Entrance of a view: from 0.25 opacity and 12 px lower, 280 ms, on every change of `viewKey`. */
export function useViewEnter(ref: RefObject<HTMLElement | null>, viewKey: unknown): void {
  const { animate } = useMotion();
  useLayoutEffect(() => {
    if (!ref.current) return;
    const animation = animate(ref.current, [
      { opacity: 0.25, transform: "translateY(12px)" },
      { opacity: 1, transform: "none" },
    ], { duration: 280 });
    return () => animation?.cancel();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [viewKey]);
}

export function animateRows(animate: MotionState["animate"], rows: Iterable<Element>): Animation[] {
  const started: Animation[] = [];
  for (const row of rows) {
    const animation = animate(row, [{ opacity: 0.45 }, { opacity: 1 }], { duration: 160 });
    if (animation) started.push(animation);
  }
  return started;
}

export function animateCards(animate: MotionState["animate"], cards: Element[], firstIndex = 0): Animation[] {
  const started: Animation[] = [];
  cards.forEach((card, position) => {
    const animation = animate(card, [
      { opacity: 0.3, transform: "translateY(10px)" },
      { opacity: 1, transform: "none" },
    ], { duration: 260, delay: Math.min((position - firstIndex) * 28, 112), fill: "backwards" });
    if (animation) started.push(animation);
  });
  return started;
}
