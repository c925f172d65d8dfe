// The player's customer chat inbox: polls unread threads, reports what the player reads,
// plays the message sound once per new message (across windows) and raises the popup.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { apiRequest, onUiEvent, raiseUiEvent, runtimeIdentity, UI_EVENTS, type RuntimeIdentity } from "../api";
import { invokeShell } from "../native";
import { Button, Icon } from "../components";
import {
  afterRead, candidateThread, conversationLabel, inboxTotal, INBOX_BROKEN, isSupport, popupShown, readDue, readThreads, soundStep,
  type InboxThread, type Observed,
} from "./rules";

export const INBOX_POLL_MS = 3500;
export const INBOX_DEADLINE_MS = 12_000;
export const MESSAGE_SOUND = "/audio/customer-message.wav";

export type AudioState = "" | "played" | "blocked" | "failed";

export interface ChatThreads {
  threads: readonly InboxThread[];
  total: number;
  observeView: (observed: Observed | null) => void;
  muted: boolean;
  toggle: () => void;
  play: () => void;
  audioIssue: string;
  audioState: AudioState;
  error: string;
  openThread: (conversation: string) => void;
  /** The thread the popup and sound speak of. */
  candidate: InboxThread | null;
}

const EMPTY: ChatThreads = {
  threads: [], total: 0, observeView: () => {}, muted: false, toggle: () => {}, play: () => {}, audioIssue: "", audioState: "", error: "", openThread: () => {}, candidate: null,
};

const ThreadsContext = createContext<ChatThreads>(EMPTY);

export function useChatThreads(): ChatThreads {
  return useContext(ThreadsContext);
}

export const mutedKey = (accountId: string) => `orvex:customer-chat:${accountId}:muted`;
export const heardKey = (accountId: string) => `orvex:customer-chat:${accountId}:heard`;

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Without a local store the choice lasts for this page only.
  }
}

async function underLock<T>(name: string, task: () => Promise<T>): Promise<T> {
  const locks = (navigator as Navigator & { locks?: { request: (name: string, task: () => Promise<T>) => Promise<T> } }).locks;
  return locks ? locks.request(name, task) : task();
}

function hasAttention(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

let cachedIdentity: Promise<RuntimeIdentity> | null = null;

/** Visible and focused and, in the Windows shell, not minimised; any failure is no attention. */
async function checkAttention(): Promise<boolean> {
  if (!hasAttention()) return false;
  try {
    cachedIdentity ??= runtimeIdentity();
    const identity = await cachedIdentity;
    if (identity.platform !== "windows") return true;
    return (await invokeShell<unknown>("window_is_minimized")) === false && hasAttention();
  } catch {
    cachedIdentity = null;
    return false;
  }
}

export interface ChatInboxProps {
  accountId: string;
  /** Opens a conversation: the support channel or an order's chat. */
  openConversation: (conversation: string) => void;
  children: ReactNode;
}

/** The inbox for one player account; restarts for another account (key it by the account). */
export function ChatInboxProvider({ accountId, openConversation, children }: ChatInboxProps) {
  const [threads, setThreads] = useState<readonly InboxThread[]>([]);
  const [error, setError] = useState("");
  const [muted, setMuted] = useState(() => stored(mutedKey(accountId)) === "true");
  const [audioState, setAudioState] = useState<AudioState>("");
  const [attention, setAttention] = useState(hasAttention);
  const observedRef = useRef<Observed | null>(null);
  const [observed, setObserved] = useState<Observed | null>(null);
  const acknowledged = useRef(new Map<string, number>());
  const lastReadAt = useRef(0);
  const seenInPage = useRef(0);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const [audioUrl, setAudioUrl] = useState<string>("");
  const mutedRef = useRef(muted);
  mutedRef.current = muted;
  const openRef = useRef(openConversation);
  openRef.current = openConversation;

  // The sound is fetched and played from a blob: the shell's media stack cannot read its own scheme.
  useEffect(() => {
    let cancelled = false;
    let url = "";
    fetch(MESSAGE_SOUND)
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(String(response.status)))))
      .then((blob) => {
        if (cancelled) return;
        url = URL.createObjectURL(blob);
        setAudioUrl(url);
      })
      .catch(() => {
        // The element falls back to the packaged path.
      });
    return () => {
      cancelled = true;
      if (url) URL.revokeObjectURL(url);
    };
  }, []);

  const playSound = useCallback(async (): Promise<boolean> => {
    const element = audioRef.current;
    if (!element) return false;
    try {
      if (element.error) element.load();
      element.currentTime = 0;
      await element.play();
      setAudioState("played");
      return true;
    } catch (failure) {
      setAudioState(failure instanceof DOMException && failure.name === "NotAllowedError" ? "blocked" : "failed");
      return false;
    }
  }, []);

  // Polling: one at a time; a trigger during a poll starts the next at once.
  useEffect(() => {
    let cancelled = false;
    let running = false;
    let again = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      // A hidden page does not poll; becoming visible starts again.
      if (cancelled || document.visibilityState === "hidden") return;
      if (running) {
        again = true;
        return;
      }
      running = true;
      clearTimeout(timer);
      const began = Date.now();
      try {
        const answer = await apiRequest("/api/customer-chat-inbox", { timeoutMs: INBOX_DEADLINE_MS });
        const fresh = readThreads(answer);
        const attended = await checkAttention();
        // An answer older than an acknowledged read would bring the read thread back.
        if (!cancelled && lastReadAt.current <= began) {
          setThreads((current) => (JSON.stringify(current) === JSON.stringify(fresh) ? current : fresh));
          setAttention(attended);
          setError("");
        }
      } catch {
        if (!cancelled) setError(INBOX_BROKEN);
      } finally {
        running = false;
        if (!cancelled) {
          const next = again ? 0 : INBOX_POLL_MS;
          again = false;
          timer = setTimeout(() => void poll(), next);
        }
      }
    };
    const now = () => void poll();
    const lose = () => setAttention(false);
    const onVisibility = () => {
      if (document.visibilityState === "visible") now();
      else lose();
    };
    const stops = [onUiEvent(UI_EVENTS.customerChatInbox, now), onUiEvent("online", now), onUiEvent("focus", now), onUiEvent("blur", lose)];
    document.addEventListener("visibilitychange", onVisibility);
    void poll();
    return () => {
      cancelled = true;
      clearTimeout(timer);
      stops.forEach((stop) => stop());
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [accountId]);

  // Reading: what the player looks at, while attended, is reported once per newer id.
  useEffect(() => {
    if (!readDue(observed, threads, acknowledged.current, attention) || document.visibilityState !== "visible" || !observed) return;
    let cancelled = false;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const send = async () => {
      if (!(await checkAttention())) {
        setAttention(false);
        return;
      }
      try {
        await apiRequest("/api/customer-chat-inbox/read", {
          method: "POST", body: { thread: observed.conversation, through: observed.newestId }, timeoutMs: INBOX_DEADLINE_MS,
        });
        if (cancelled) return;
        acknowledged.current.set(observed.conversation, observed.newestId);
        lastReadAt.current = Date.now();
        setThreads((current) => afterRead(current, observed.conversation, observed.newestId));
        raiseUiEvent(UI_EVENTS.customerChatInbox);
      } catch {
        if (!cancelled) retry = setTimeout(() => void send(), INBOX_POLL_MS);
      }
    };
    void send();
    return () => {
      cancelled = true;
      clearTimeout(retry);
    };
  }, [observed, threads, attention]);

  const candidate = candidateThread(threads, observed, attention);

  // The sound: once per new message over every window of the account.
  useEffect(() => {
    if (!candidate || candidate.latestId <= seenInPage.current) return;
    const latest = candidate.latestId;
    seenInPage.current = latest;
    const key = heardKey(accountId);
    void underLock(key, async () => {
      const heard = Number(stored(key)) || 0;
      const step = soundStep(latest, 0, heard, mutedRef.current);
      if (step === "store") store(key, String(latest));
      if (step === "play" && (await playSound())) store(key, String(Math.max(latest, Number(stored(key)) || 0)));
    }).catch(() => {});
  }, [candidate, accountId, playSound]);

  // A mute changed in another window follows here.
  useEffect(() => {
    return onUiEvent("storage", (event) => {
      const change = event as StorageEvent;
      if (change.key === mutedKey(accountId)) setMuted(change.newValue === "true");
    });
  }, [accountId]);

  const toggle = useCallback(() => {
    const next = !mutedRef.current;
    store(mutedKey(accountId), String(next));
    setMuted(next);
    setAudioState("");
    if (next) audioRef.current?.pause();
    else void playSound();
  }, [accountId, playSound]);

  const observeView = useCallback((next: Observed | null) => {
    const previous = observedRef.current;
    if (previous?.conversation === next?.conversation && previous?.newestId === next?.newestId) return;
    observedRef.current = next;
    setObserved(next);
  }, []);

  const openThread = useCallback((conversation: string) => {
    openRef.current(conversation);
    raiseUiEvent(UI_EVENTS.openCustomerConversation, conversation);
  }, []);

  const audioIssue = audioState === "blocked" ? "点击开启声音" : audioState === "failed" ? "重试提示音" : "";
  const value = useMemo<ChatThreads>(() => ({
    threads, total: inboxTotal(threads), observeView, muted, toggle, play: () => void playSound(), audioIssue, audioState, error, openThread, candidate,
  }), [threads, observeView, muted, toggle, playSound, audioIssue, audioState, error, openThread, candidate]);

  return (
    <ThreadsContext.Provider value={value}>
      {children}
      <audio ref={audioRef} src={audioUrl || MESSAGE_SOUND} preload="auto" aria-label="用户消息提示音播放器" />
    </ThreadsContext.Provider>
  );
}

/** The popup for new chat messages; hidden on the message centre and after dismissal. */
export function InboxPopup({ view, threadTitle }: { view: string; threadTitle: (conversation: string) => string }) {
  const { candidate, muted, audioIssue, play, openThread } = useChatThreads();
  const [dismissed, setDismissed] = useState(0);
  if (!popupShown(candidate, dismissed, view) || !candidate) return null;
  return (
    <section className="chat-popup" role="status" aria-label="新聊天消息">
      <Icon name="messages" />
      <div className="chat-popup__text">
        <strong>{`${candidate.senderName} 发来消息`}</strong>
        <span>{`${threadTitle(candidate.thread)} · ${candidate.count} 条未读`}</span>
      </div>
      <div className="chat-popup__actions">
        {!muted && audioIssue ? <Button size="small" onClick={play}>{audioIssue}</Button> : null}
        <Button size="small" variant="primary" onClick={() => openThread(candidate.thread)}>去回复</Button>
        <button type="button" className="chat-popup__close" aria-label="收起聊天提醒" onClick={() => setDismissed(candidate.latestId)}>
          <Icon name="close" size={16} />
        </button>
      </div>
    </section>
  );
}

export function defaultThreadTitle(conversation: string): string {
  return isSupport(conversation) ? "平台客服" : conversationLabel(conversation);
}
