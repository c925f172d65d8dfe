// While a modal dialog is open, everything outside the top one is inert: no focus, no pointer,
// nothing for assistive technology. Live regions without controls (the toast) stay outside it,
// so what they say while a dialog is open is still heard.

const held: HTMLElement[] = [];
let madeInert: Element[] = [];
let observer: MutationObserver | null = null;

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex], [contenteditable='true']";

function isQuietLiveRegion(element: Element): boolean {
  return element.matches("[aria-live]") && !element.querySelector(FOCUSABLE);
}

function holdsQuietLiveRegion(element: Element): boolean {
  return [...element.querySelectorAll("[aria-live]")].some(isQuietLiveRegion);
}

const stackLevel = (layer: HTMLElement) => Number.parseInt(getComputedStyle(layer).zIndex, 10) || 0;

/** The layer drawn on top: the highest stacking level (the update dialog's), then the latest in the page. */
function topLayer(): HTMLElement | undefined {
  const connected = held.filter((layer) => layer.isConnected);
  connected.sort((a, b) => stackLevel(a) - stackLevel(b) || (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  return connected[connected.length - 1];
}

function outsideOf(top: HTMLElement, parent: Element, found: Set<Element>) {
  for (const child of [...parent.children]) {
    if (child === top) continue;
    if (child.contains(top) || holdsQuietLiveRegion(child)) outsideOf(top, child, found);
    else if (!isQuietLiveRegion(child)) found.add(child);
  }
}

function update() {
  const top = topLayer();
  const wanted = new Set<Element>();
  if (top) outsideOf(top, document.body, wanted);
  madeInert = madeInert.filter((element) => {
    if (wanted.has(element)) return true;
    element.removeAttribute("inert");
    return false;
  });
  for (const element of wanted) {
    if (madeInert.includes(element)) {
      if (!element.hasAttribute("inert")) element.setAttribute("inert", "");
      continue;
    }
    // Already inert by someone else's hand: theirs to undo.
    if (element.hasAttribute("inert")) continue;
    element.setAttribute("inert", "");
    madeInert.push(element);
  }
}

/**
 * Makes the page outside `layer` inert while `layer` is the topmost held layer; returns the
 * release. Content the page adds meanwhile is shut too.
 */
export function holdModalLayer(layer: HTMLElement): () => void {
  held.push(layer);
  if (!observer && typeof MutationObserver !== "undefined") {
    observer = new MutationObserver(update);
    observer.observe(document.body, { childList: true, subtree: true });
  }
  update();
  return () => {
    const index = held.indexOf(layer);
    if (index >= 0) held.splice(index, 1);
    if (held.length === 0) {
      observer?.disconnect();
      observer = null;
    }
    update();
  };
}
