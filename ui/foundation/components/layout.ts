import { useSyncExternalStore } from "react";

export const MOBILE_QUERY = "(max-width: 760px)";

function mobileQuery(): MediaQueryList | null {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return null;
  return window.matchMedia(MOBILE_QUERY);
}

/** True while the viewport is 760 px wide or less; false where there is no window. */
export function isMobileLayout(): boolean {
  return mobileQuery()?.matches ?? false;
}

function subscribe(onChange: () => void): () => void {
  const query = mobileQuery();
  if (!query) return () => {};
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

/** `isMobileLayout`, following changes of the media query. */
export function useMobileLayout(): boolean {
  return useSyncExternalStore(subscribe, isMobileLayout, () => false);
}
