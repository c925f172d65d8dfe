import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { apiRequest, raiseUiEvent, UI_EVENTS, withTimeout } from "../api";
import { Icon } from "../components";
import { newGifts } from "./giftMemory";
import {
  alertText, CONNECTION_BROKEN, DispatchTracker, IDENTITY_CHANGED, playedText, readAlertsAnswer, soundLabel,
  type SoundKind, type SoundState,
} from "./rules";
import { refusalState, SOUND_NAMES, soundUrl } from "./sounds";
import "./alerts.css";

export const ALERT_POLL_MS = 3_500;
const KINDS: readonly SoundKind[] = ["dispatch", "gift"];

export interface AlertControls {
  label: string;
  play: (preview: boolean, kind?: SoundKind) => Promise<void>;
  sound: SoundState;
  last: string;
}

const AlertContext = createContext<AlertControls | null>(null);

/** The sound control's data while alerts run; null otherwise. */
export function useOrderAlerts(): AlertControls | null {
  return useContext(AlertContext);
}

export interface AlertProviderProps {
  enabled: boolean;
  account: { id: string | number } | null;
  children?: ReactNode;
}

interface Texts {
  connection: string;
  alert: string;
  last: string;
  sound: SoundState;
  lastKind: SoundKind;
}

const FRESH: Texts = { connection: "", alert: "", last: "", sound: "ready", lastKind: "dispatch" };

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : undefined;
}

/** One running alert loop for one account: polls, remembers, sounds; stops when unmounted. */
function RunningAlerts({ accountId, children }: { accountId: string; children?: ReactNode }) {
  const [texts, setTexts] = useState<Texts>(FRESH);
  const [urls, setUrls] = useState<Partial<Record<SoundKind, string>>>({});
  const made = useRef<string[]>([]);
  const elements = useRef<Partial<Record<SoundKind, HTMLAudioElement | null>>>({});
  const life = useRef({ running: true, lastKind: "dispatch" as SoundKind, sound: "ready" as SoundState });
  // An idle poll changes nothing, so it must not draw anything either.
  const change = useCallback((patch: Partial<Texts>) => setTexts((current) => {
    const same = (Object.keys(patch) as Array<keyof Texts>).every((key) => current[key] === patch[key]);
    return same ? current : { ...current, ...patch };
  }), []);

  const loadSound = useCallback(async (kind: SoundKind, signal: AbortSignal) => {
    const url = await soundUrl(kind, signal);
    if (signal.aborted || !life.current.running) {
      URL.revokeObjectURL(url);
      return;
    }
    made.current.push(url);
    setUrls((current) => ({ ...current, [kind]: url }));
  }, []);

  const play = useCallback(async (preview: boolean, kind?: SoundKind) => {
    const chosen = kind ?? life.current.lastKind;
    life.current.lastKind = chosen;
    change({ lastKind: chosen });
    const element = elements.current[chosen];
    try {
      if (!element) throw new Error("sound not mounted");
      if (!element.getAttribute("src")) {
        // The first fetch failed: fetch again, so a retry can succeed.
        const url = await soundUrl(chosen, new AbortController().signal);
        if (!life.current.running) {
          URL.revokeObjectURL(url);
          return;
        }
        made.current.push(url);
        element.src = url;
      } else if (element.error) {
        element.load();
      }
      element.currentTime = 0;
      await element.play();
      if (!life.current.running || elements.current[chosen] !== element) return;
      life.current.sound = "ready";
      change({ sound: "ready", last: playedText(preview, chosen) });
    } catch (error) {
      if (!life.current.running) return;
      const state = refusalState(error);
      life.current.sound = state;
      change({ sound: state, last: "" });
    }
  }, [change]);

  // The sounds: fetched once per run; their object URLs end with it.
  useEffect(() => {
    const controller = new AbortController();
    for (const kind of KINDS) loadSound(kind, controller.signal).catch(() => {});
    return () => {
      controller.abort();
      for (const url of made.current) URL.revokeObjectURL(url);
      made.current = [];
    };
  }, [loadSound]);

  // The poll loop: one poll at a time, the next 3.5 s after the last one ended.
  useEffect(() => {
    const held = life.current;
    held.running = true;
    const tracker = new DispatchTracker();
    const giftsSeen = new Set<string>();
    let busy = false;
    let timer: number | undefined;
    let controller: AbortController | null = null;

    const poll = async () => {
      if (busy || !held.running) return;
      busy = true;
      window.clearTimeout(timer);
      controller = new AbortController();
      const signal = controller.signal;
      try {
        const answer = readAlertsAnswer(await withTimeout((inner) => apiRequest("/api/worker-order-alerts", { signal: inner }), { signal }));
        if (!held.running) return;
        const dispatches = tracker.observe(answer);
        const gifts = answer.giftAlerts ? await newGifts(accountId, answer.workerIdentityEpoch, answer.giftAlerts, giftsSeen) : [];
        if (!held.running) return;
        change({ connection: "" });
        if (dispatches > 0 || gifts.length > 0) {
          change({ alert: alertText(dispatches, gifts) });
          void play(false, gifts.length > 0 ? "gift" : "dispatch");
          raiseUiEvent(UI_EVENTS.refresh);
        }
      } catch (error) {
        if (!held.running || (error instanceof Error && error.name === "AbortError")) return;
        change({ connection: statusOf(error) === 403 ? IDENTITY_CHANGED : CONNECTION_BROKEN });
      } finally {
        busy = false;
        controller = null;
        if (held.running) timer = window.setTimeout(() => void poll(), ALERT_POLL_MS);
      }
    };
    const onFocus = () => {
      if (busy) return;
      window.clearTimeout(timer);
      void poll();
    };
    window.addEventListener("focus", onFocus);
    void poll();
    return () => {
      held.running = false;
      controller?.abort();
      window.clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
      for (const element of Object.values(elements.current)) element?.pause();
    };
  }, [accountId, change, play]);

  // While blocked, the user's next click anywhere else releases the sound.
  useEffect(() => {
    if (texts.sound !== "blocked") return;
    const onClick = (event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest("[data-alert-control]")) return;
      void play(false);
    };
    document.addEventListener("click", onClick, true);
    return () => document.removeEventListener("click", onClick, true);
  }, [texts.sound, play]);

  const label = soundLabel(texts.connection, texts.sound, texts.lastKind);
  const controls = useMemo<AlertControls>(() => ({ label, play, sound: texts.sound, last: texts.last }), [label, play, texts.sound, texts.last]);
  const showNotice = texts.alert !== "" || texts.sound !== "ready";

  return (
    <AlertContext.Provider value={controls}>
      {children}
      {showNotice ? (
        <div className="orvex-alert" role="status" aria-live="polite" data-alert-control="">
          <Icon name="bell" />
          <strong className="orvex-alert__text">{texts.alert || "派单声音提醒"}</strong>
          {texts.sound !== "ready" ? (
            <button type="button" className="orvex-alert__button" onClick={() => void play(false)}>{label}</button>
          ) : null}
          <button type="button" className="orvex-alert__button" aria-label="关闭派单提醒" disabled={texts.alert === ""} onClick={() => change({ alert: "" })}>关闭</button>
        </div>
      ) : null}
      <div hidden>
        {KINDS.map((kind) => (
          <audio key={kind} ref={(element) => { elements.current[kind] = element; }} aria-label={SOUND_NAMES[kind]} preload="auto" src={urls[kind]} />
        ))}
      </div>
    </AlertContext.Provider>
  );
}

/**
 * Order alerts for an account that holds the worker workspace, in either workspace. The
 * session gate mounts it around every page; a new account starts a new run.
 */
export function AlertProvider({ enabled, account, children }: AlertProviderProps) {
  if (!enabled || !account) return <>{children}</>;
  return <RunningAlerts key={String(account.id)} accountId={String(account.id)}>{children}</RunningAlerts>;
}

/** The sound control of the workspace switch: a preview button and the last playback. */
export function SoundControl() {
  const alerts = useOrderAlerts();
  if (!alerts) return null;
  return (
    <div className="orvex-sound" data-alert-control="">
      <button type="button" className="orvex-sound__button" onClick={() => void alerts.play(true)}>
        <Icon name="bell" />
        <span>{alerts.label}</span>
      </button>
      <span className="orvex-sound__last" role="status">{alerts.last}</span>
    </div>
  );
}
