import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { apiRequest, UnconfirmedAnswer } from "../api";
import { Button, Icon, Notice, useMobileLayout } from "../components";
import { useWrite } from "../frame";
import { markDraft } from "../session";
import { canSend, conversationPath, IMAGE_UNREADABLE, imageProblem, MAX_TEXT, type PendingMessage } from "./rules";

interface Attached {
  name: string;
  data: string;
}

interface SendInput {
  conversation: string;
  draftId: string;
  text: string;
  file: Attached | null;
}

function newDraftId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export interface ComposerProps {
  conversation: string;
  listError: string;
  /** A send is under way (shown in the list until the list holds it) or settled. */
  onPending: (entry: PendingMessage | null, draftId: string) => void;
  onSent: () => void;
}

/**
 * The composer: text up to 1 000 characters and one image. A message keeps its draft id
 * until it is answered, so a retry after a lost answer reuses its request id and posts once.
 */
export function Composer({ conversation, listError, onPending, onSent }: ComposerProps) {
  const mobile = useMobileLayout();
  const [text, setText] = useState("");
  const [image, setImage] = useState<Attached | null>(null);
  const [reading, setReading] = useState(false);
  const [problem, setProblem] = useState("");
  const draftId = useRef(newDraftId());
  const readSeq = useRef(0);
  const pickerRef = useRef<HTMLInputElement | null>(null);
  const conversationRef = useRef(conversation);
  conversationRef.current = conversation;

  const send = useWrite<SendInput, { id: number }>({
    key: (input) => `chat:send:${input.conversation}:${input.draftId}`,
    send: (input, requestId) => apiRequest(conversationPath(input.conversation), { method: "POST", body: { text: input.text, file: input.file, requestId } }),
    check: (answer) => {
      const id = Number((answer as { id?: unknown } | null)?.id);
      if (!Number.isSafeInteger(id)) throw new UnconfirmedAnswer();
      return { id };
    },
    reload: "workspace",
  });

  // A change of conversation resets the composer and discards a read under way.
  useEffect(() => {
    setText("");
    setImage(null);
    setReading(false);
    setProblem("");
    readSeq.current += 1;
    draftId.current = newDraftId();
  }, [conversation]);

  markDraft(text !== "" || image !== null || reading || send.pending);

  const choose = (files: FileList | null) => {
    const file = files?.[0];
    if (pickerRef.current) pickerRef.current.value = "";
    if (!file) return;
    const refused = imageProblem(file);
    const mine = ++readSeq.current;
    if (refused) {
      setProblem(refused);
      setReading(false);
      return;
    }
    setProblem("");
    setReading(true);
    const reader = new FileReader();
    reader.onload = () => {
      if (mine !== readSeq.current) return;
      setReading(false);
      setImage({ name: file.name, data: String(reader.result) });
    };
    reader.onerror = () => {
      if (mine !== readSeq.current) return;
      setReading(false);
      setProblem(IMAGE_UNREADABLE);
    };
    reader.readAsDataURL(file);
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (send.pending || reading || !canSend(text, image !== null)) return;
    const input: SendInput = { conversation, draftId: draftId.current, text, file: image };
    onPending({ draftId: input.draftId, conversation, text, ...(image ? { imageName: image.name } : {}) }, input.draftId);
    const result = await send.run(input);
    if (!result) {
      onPending(null, input.draftId);
      return;
    }
    onPending({ draftId: input.draftId, conversation, text, serverId: result.id, ...(image ? { imageName: image.name } : {}) }, input.draftId);
    if (conversationRef.current === input.conversation) {
      setText("");
      setImage(null);
      draftId.current = newDraftId();
      onSent();
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && event.ctrlKey) {
      event.preventDefault();
      void submit();
    }
  };

  const disabled = send.pending || reading || !canSend(text, image !== null) || listError !== "";
  return (
    <form className="chat-composer" onSubmit={(event) => void submit(event)} aria-label="发送消息">
      {send.error ? <Notice tone="error" icon="alert">{send.error}</Notice> : null}
      {problem ? <Notice tone="error" icon="alert">{problem}</Notice> : null}
      <div className="chat-composer__tools">
        <input ref={pickerRef} id="chat-image-picker" className="chat-composer__picker" type="file" accept="image/jpeg,image/png,image/webp"
          aria-label="发送图片" title="发送图片，支持 2 MB 以内的 JPG、PNG 或 WebP" onChange={(event) => choose(event.target.files)} />
        <label htmlFor="chat-image-picker" className="ui-button ui-button--secondary ui-button--normal chat-composer__picker-label" aria-hidden="true">
          <Icon name="photo" size={16} />
          <span>发送图片</span>
        </label>
        <span className="chat-composer__hint">{reading ? "正在读取图片…" : "请勿发送密码、验证码或进行线下交易"}</span>
      </div>
      {image ? (
        <p className="chat-composer__image">
          <span>{image.name}</span>
          <Button type="button" size="small" onClick={() => setImage(null)}>移除图片</Button>
        </p>
      ) : null}
      <div className="chat-composer__row">
        <textarea
          className="ui-input chat-composer__text"
          aria-label="消息内容"
          maxLength={MAX_TEXT}
          value={text}
          disabled={send.pending}
          placeholder={mobile ? "输入消息…" : "输入消息，按 Ctrl + Enter 发送"}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <Button type="submit" variant="primary" disabled={disabled}>
          <Icon name="send" size={16} />
          <span>发送消息</span>
        </Button>
      </div>
    </form>
  );
}
