import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { fetchFileUrl } from "../api";
import { Avatar, BRAND_IMAGE, Notice } from "../components";
import {
  conversationPath, dateBreaks, IMAGE_FAILED, isOwn, isSupport, shanghaiClock, shanghaiDate, type ChatMessage, type PendingMessage,
} from "./rules";

const FOLLOW_DISTANCE_PX = 60;

function MessageImage({ conversation, message }: { conversation: string; message: ChatMessage }) {
  const [state, setState] = useState<{ url: string; failed: boolean }>({ url: "", failed: false });
  useEffect(() => {
    const controller = new AbortController();
    let url = "";
    fetchFileUrl(`${conversationPath(conversation)}/images/${message.id}`, controller.signal).then(
      (made) => {
        url = made;
        setState({ url: made, failed: false });
      },
      () => {
        if (!controller.signal.aborted) setState({ url: "", failed: true });
      },
    );
    return () => {
      controller.abort();
      if (url) URL.revokeObjectURL(url);
    };
  }, [conversation, message.id]);
  if (state.failed) return <span className="chat-message__image-note">{IMAGE_FAILED}</span>;
  if (!state.url) return <span className="chat-message__image-note">正在读取图片…</span>;
  return <img className="chat-message__image" src={state.url} alt={message.image_name ?? "图片"} />;
}

export interface MessageListProps {
  conversation: string;
  messages: readonly ChatMessage[];
  pending: readonly PendingMessage[];
  error: string;
  accountId: string;
  role: string;
  /** Called with the newest message id while the end of the list is in view, null otherwise. */
  onEndVisible?: (newestId: number | null) => void;
  /** Gives the element of the newest message's time from others, for read marking. */
  timeRef?: (element: HTMLElement | null, messageId: number) => void;
  newestOtherId?: number | null;
}

/** The message log: date lines, own and others' messages, images, and following the newest. */
export function MessageList({ conversation, messages, pending, error, accountId, role, onEndVisible, timeRef, newestOtherId }: MessageListProps) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const endRef = useRef<HTMLDivElement | null>(null);
  const following = useRef(true);
  const breaks = dateBreaks(messages);
  const support = isSupport(conversation);

  useEffect(() => {
    following.current = true;
  }, [conversation]);

  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (element && following.current) element.scrollTop = element.scrollHeight;
  }, [messages, pending]);

  const newestId = messages.length > 0 ? messages[messages.length - 1].id : 0;
  useEffect(() => {
    if (!onEndVisible) return;
    const end = endRef.current;
    if (!end || typeof IntersectionObserver === "undefined") {
      onEndVisible(newestId);
      return () => onEndVisible(null);
    }
    const observer = new IntersectionObserver((entries) => {
      onEndVisible(entries.some((entry) => entry.isIntersecting) ? newestId : null);
    });
    observer.observe(end);
    return () => {
      observer.disconnect();
      onEndVisible(null);
    };
  }, [onEndVisible, newestId]);

  const onScroll = () => {
    const element = scrollRef.current;
    if (!element) return;
    following.current = element.scrollHeight - element.scrollTop - element.clientHeight <= FOLLOW_DISTANCE_PX;
  };

  let body;
  if (error) body = <Notice tone="warning" icon="alert">{error}</Notice>;
  else if (messages.length === 0 && pending.length === 0)
    body = (
      <div className="chat-empty">
        <strong>还没有消息</strong>
        <p>发送第一条消息开始沟通。</p>
      </div>
    );
  else
    body = (
      <>
        {messages.map((message, index) => {
          const own = isOwn(message, accountId, role);
          const brand = support && message.sender_role === "admin";
          return (
            <div key={message.id}>
              {breaks.has(index) ? <p className="chat-date">{shanghaiDate(message.time)}</p> : null}
              <article className={own ? "chat-message is-own" : "chat-message"} aria-label={`${message.display_name} 的消息`}>
                {own ? null : <Avatar src={brand ? BRAND_IMAGE : null} name={message.display_name} size={30} />}
                <div className="chat-message__bubble">
                  <span className="chat-message__name">{message.display_name}</span>
                  {message.body ? <p className="chat-message__body">{message.body}</p> : null}
                  {message.image_name ? <MessageImage conversation={conversation} message={message} /> : null}
                  <span className="chat-message__meta">
                    <time
                      dateTime={message.time}
                      ref={message.id === newestOtherId && timeRef ? (element) => timeRef(element, message.id) : undefined}
                    >
                      {shanghaiClock(message.time)}
                    </time>
                    {own && message.readReceipt ? ` · ${message.readReceipt}` : ""}
                  </span>
                </div>
              </article>
            </div>
          );
        })}
        {pending.map((entry) => (
          <article key={entry.draftId} className="chat-message is-own is-pending" aria-label="正在发送的消息">
            <div className="chat-message__bubble">
              {entry.text ? <p className="chat-message__body">{entry.text}</p> : null}
              {entry.imageName ? <span className="chat-message__image-note">{entry.imageName}</span> : null}
              <span className="chat-message__meta">发送中…</span>
            </div>
          </article>
        ))}
      </>
    );

  return (
    <div className="chat-log" ref={scrollRef} onScroll={onScroll} role="log" aria-live="polite" aria-label="消息记录" tabIndex={0}>
      {body}
      <div ref={endRef} className="chat-log__end" />
    </div>
  );
}
