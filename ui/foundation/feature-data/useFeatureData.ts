import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest, isConnectionFailure, onUiEvent, UI_EVENTS, UnconfirmedAnswer } from "../api";
import { visiblePoller } from "./poller";
import { keepUnchanged } from "./sharing";

export const FEATURE_INTERVAL_MS = 18_000;
export const CONNECTION_LOST_MESSAGE = "无法连接服务，请检查网络后重新连接";

export interface FeatureDataOptions<T> {
  /** Workspace the data belongs to (`user` or `worker`). */
  role: string;
  accountId: string | number | null | undefined;
  /** Service path; nothing loads without one. */
  path: string | null | undefined;
  initial: T;
  /** Name matched against the detail of "orvex-feature-change". */
  feature: string;
  intervalMs?: number;
  /** Shapes the service's answer; the raw answer is used when absent. */
  read?: (answer: unknown) => T;
}

export interface FeatureData<T> {
  data: T;
  ready: boolean;
  error: string;
  refresh: () => void;
  install: (value: T) => void;
}

interface Held<T> {
  key: string;
  value?: { data: T };
  error: string;
}

/** "role|account|path", or null when the data cannot be loaded. */
export function featureKey(role: string, accountId: string | number | null | undefined, path: string | null | undefined): string | null {
  if (accountId === null || accountId === undefined || accountId === "" || !path) return null;
  return `${role}|${String(accountId)}|${path}`;
}

/** Shown when an answer arrived but the UI could not make use of it (a fault of its own). */
export const DATA_UNREADABLE_MESSAGE = "数据暂时无法显示，请稍后重试";

/**
 * Text shown for a failed load or write: the connection text for a lost connection only; the
 * service's, deadline's or cancellation's own message, or the unconfirmed-answer text; anything
 * else is a fault of the UI.
 */
export function loadErrorText(error: unknown): string {
  if (isConnectionFailure(error)) return CONNECTION_LOST_MESSAGE;
  const name = (error as { name?: unknown } | null)?.name;
  const answered = typeof (error as { status?: unknown } | null)?.status === "number";
  const ownWords = answered || name === "TimeoutError" || name === "AbortError" || error instanceof UnconfirmedAnswer;
  if (ownWords && error instanceof Error && error.message) return error.message;
  return DATA_UNREADABLE_MESSAGE;
}

/** Announces that the data of `feature` changed, so every reader of it reloads. */
export function raiseFeatureChange(feature: string): void {
  window.dispatchEvent(new CustomEvent(UI_EVENTS.featureChange, { detail: feature }));
}

/**
 * A polled service resource for one account: loads at once, then every interval while the
 * document is visible, on focus and visibility, and when its feature is announced as changed.
 * Only the newest load's answer counts; data of another key are never shown.
 */
export function useFeatureData<T>({ role, accountId, path, initial, feature, intervalMs = FEATURE_INTERVAL_MS, read }: FeatureDataOptions<T>): FeatureData<T> {
  const key = featureKey(role, accountId, path);
  const [held, setHeldState] = useState<Held<T> | null>(null);
  const heldRef = useRef<Held<T> | null>(null);
  const setHeld = useCallback((next: Held<T>) => {
    heldRef.current = next;
    setHeldState(next);
  }, []);
  const sequence = useRef(0);
  const running = useRef<AbortController | null>(null);
  const readRef = useRef(read);
  readRef.current = read;
  const restartTimer = useRef<() => void>(() => {});

  const load = useCallback((passive: boolean) => {
    if (!key || !path) return;
    // Timer, focus and visibility never stack a second request on a running one.
    if (passive && running.current) return;
    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    const mine = ++sequence.current;
    restartTimer.current();
    const showError = (error: unknown) => {
      const text = loadErrorText(error);
      const previous = heldRef.current;
      if (previous && previous.key === key) {
        if (previous.error !== text) setHeld({ ...previous, error: text });
        return;
      }
      setHeld({ key, error: text });
    };
    apiRequest(path, { signal: controller.signal, timeoutMs: 12_000 }).then(
      (answer) => {
        if (mine !== sequence.current) return;
        running.current = null;
        let data: T;
        try {
          data = readRef.current ? readRef.current(answer) : (answer as T);
        } catch (error) {
          showError(error);
          return;
        }
        // An answer equal to the one shown keeps the shown objects and sets no state at all:
        // even a state update that ends unchanged would cost a render.
        const previous = heldRef.current;
        if (previous && previous.key === key && previous.value) {
          const shared = keepUnchanged(previous.value.data, data);
          if (shared === previous.value.data && previous.error === "") return;
          setHeld({ key, value: { data: shared }, error: "" });
          return;
        }
        setHeld({ key, value: { data }, error: "" });
      },
      (error: unknown) => {
        if (mine !== sequence.current) return;
        running.current = null;
        showError(error);
      },
    );
  }, [key, path]);

  useEffect(() => {
    if (!key) return;
    const poller = visiblePoller(intervalMs, () => load(true));
    restartTimer.current = poller.restart;
    const stopEvents = onUiEvent(UI_EVENTS.featureChange, (event) => {
      if ((event as CustomEvent).detail === feature) load(false);
    });
    load(false);
    return () => {
      poller.stop();
      stopEvents();
      restartTimer.current = () => {};
      sequence.current += 1;
      running.current?.abort();
      running.current = null;
    };
  }, [key, feature, intervalMs, load]);

  const install = useCallback((value: T) => {
    if (!key) return;
    sequence.current += 1;
    running.current?.abort();
    running.current = null;
    setHeld({ key, value: { data: value }, error: "" });
  }, [key]);

  const refresh = useCallback(() => load(false), [load]);

  const current = held && held.key === key ? held : null;
  return {
    data: current?.value ? current.value.data : initial,
    ready: Boolean(current?.value),
    error: current?.error ?? "",
    refresh,
    install,
  };
}
