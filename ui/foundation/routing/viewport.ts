import { useEffect } from "react";

const KEYBOARD_GAP_PX = 120;
const NON_TEXT_INPUTS = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"]);

function textFieldFocused(): boolean {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement)) return false;
  if (active instanceof HTMLTextAreaElement) return true;
  if (active instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(active.type);
  return active.isContentEditable;
}

/**
 * Keeps the visible height, its offset and whether the on-screen keyboard is up on the
 * document root, so that fixed bars can follow the keyboard on phones.
 */
export function useVisualViewportValues(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const root = document.documentElement;
    let fullHeight = 0;
    let lastWidth = window.innerWidth;

    const update = () => {
      const viewport = window.visualViewport;
      const visibleHeight = viewport?.height ?? window.innerHeight;
      const offsetTop = viewport?.offsetTop ?? 0;
      if (window.innerWidth !== lastWidth) {
        lastWidth = window.innerWidth;
        fullHeight = 0;
      }
      const typing = textFieldFocused();
      if (!typing) fullHeight = Math.max(visibleHeight, window.innerHeight);
      else if (fullHeight === 0) fullHeight = Math.max(visibleHeight, window.innerHeight);
      root.style.setProperty("--app-viewport-height", `${Math.round(visibleHeight)}px`);
      root.style.setProperty("--app-viewport-offset-top", `${Math.round(offsetTop)}px`);
      root.dataset.mobileKeyboard = typing && visibleHeight < fullHeight - KEYBOARD_GAP_PX ? "true" : "false";
    };

    update();
    const viewport = window.visualViewport;
    viewport?.addEventListener("resize", update);
    viewport?.addEventListener("scroll", update);
    window.addEventListener("resize", update);
    document.addEventListener("focusin", update);
    document.addEventListener("focusout", update);
    return () => {
      viewport?.removeEventListener("resize", update);
      viewport?.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
      document.removeEventListener("focusin", update);
      document.removeEventListener("focusout", update);
      root.style.removeProperty("--app-viewport-height");
      root.style.removeProperty("--app-viewport-offset-top");
      delete root.dataset.mobileKeyboard;
    };
  }, [active]);
}
