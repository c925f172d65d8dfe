// One timer per poller, restarted whenever a load starts, so loads from events, focus and the
// timer never bunch up. While the document is hidden the timer lapses and nothing is scheduled;
// focus or the document becoming visible loads at once and starts the cadence again.

export type PollTrigger = "tick" | "focus" | "visible";

export interface Poller {
  /** Restarts the interval; call whenever a load starts for any reason. */
  restart(): void;
  stop(): void;
}

function documentHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

export function visiblePoller(intervalMs: number, load: (trigger: PollTrigger) => void): Poller {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;

  const restart = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    if (stopped || documentHidden()) return;
    timer = setTimeout(() => {
      timer = undefined;
      if (documentHidden()) return;
      load("tick");
      restart();
    }, intervalMs);
  };
  const onFocus = () => {
    if (documentHidden()) return;
    load("focus");
    restart();
  };
  const onVisibility = () => {
    if (documentHidden()) {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      return;
    }
    load("visible");
    restart();
  };

  window.addEventListener("focus", onFocus);
  document.addEventListener("visibilitychange", onVisibility);
  restart();
  return {
    restart,
    stop() {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    },
  };
}
