import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest, onUiEvent, UI_EVENTS } from "../api";
import { loadErrorText, visiblePoller } from "../feature-data";
import { conversationPath, mergeMessages, readMessages, type ChatMessage } from "./rules";

export const CONVERSATION_POLL_MS = 2400;

export interface Conversation {
  messages: readonly ChatMessage[];
  loaded: boolean;
  error: string;
  refresh: () => void;
}

/**
 * The messages of one conversation: fetched when chosen, every 2.4 s while visible, on focus,
 * visibility and the feature change "chat". Only the newest request's answer counts; a failure
 * keeps the last list and sets the error until the next success.
 */
export function useConversation(conversation: string | null): Conversation {
  const [state, setState] = useState<{ key: string; messages: readonly ChatMessage[]; loaded: boolean; error: string }>({
    key: "", messages: [], loaded: false, error: "",
  });
  const sequence = useRef(0);
  const loadRef = useRef<() => void>(() => {});

  useEffect(() => {
    if (!conversation) return;
    const key = conversation;
    let controller: AbortController | null = null;
    const load = () => {
      controller?.abort();
      controller = new AbortController();
      const mine = ++sequence.current;
      apiRequest(conversationPath(key), { signal: controller.signal, timeoutMs: 12_000 }).then(
        (answer) => {
          if (mine !== sequence.current) return;
          let fresh: ChatMessage[];
          try {
            fresh = readMessages(answer);
          } catch (failure) {
            setState((previous) => ({ ...previous, key, error: loadErrorText(failure) }));
            return;
          }
          setState((previous) => {
            const shown = previous.key === key ? previous.messages : [];
            const messages = mergeMessages(shown, fresh);
            if (previous.key === key && previous.loaded && messages === previous.messages && previous.error === "") return previous;
            return { key, messages, loaded: true, error: "" };
          });
        },
        (failure: unknown) => {
          if (mine !== sequence.current) return;
          const text = loadErrorText(failure);
          setState((previous) => (previous.key === key ? { ...previous, error: text } : { key, messages: [], loaded: false, error: text }));
        },
      );
    };
    loadRef.current = load;
    const poller = visiblePoller(CONVERSATION_POLL_MS, load);
    const stop = onUiEvent(UI_EVENTS.featureChange, (event) => {
      if ((event as CustomEvent).detail === "chat") load();
    });
    load();
    return () => {
      poller.stop();
      stop();
      sequence.current += 1;
      controller?.abort();
      loadRef.current = () => {};
    };
  }, [conversation]);

  const refresh = useCallback(() => loadRef.current(), []);
  const current = conversation && state.key === conversation ? state : null;
  return { messages: current?.messages ?? [], loaded: current?.loaded ?? false, error: current?.error ?? "", refresh };
}
