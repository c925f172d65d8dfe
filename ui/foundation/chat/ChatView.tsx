import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { apiRequest, onUiEvent, UI_EVENTS } from "../api";
import { Avatar, Badge, BRAND_IMAGE, Button, EmptyState, formatMoney, formatTime, KeyValueList, PageHeading, Panel, useMobileLayout } from "../components";
import { rowsOf, useFrameAccount, useFrameActions, useFrameLocation, useOrders, useWorkspaceRecord, type Row } from "../frame";
import { Composer } from "./Composer";
import { useChatThreads } from "./inbox";
import { MessageList } from "./MessageList";
import { MobileChatHeader } from "./MobileChatHeader";
import { RequestList } from "./RequestList";
import { conversationPath, newestFromOthers, pendingToShow, supportId, type PendingMessage } from "./rules";
import { useConversation } from "./useConversation";

export const WORKER_READ_TRY_MS = 2500;

export interface ChatViewProps {
  workspace: "user" | "worker";
  /** The player's membership plan name, shown as the support channel's priority line. */
  plan?: string;
}

function staffOf(workspace: Row): string {
  const contact = workspace.supportContact as { staff?: unknown } | undefined;
  return typeof contact?.staff === "string" ? contact.staff : "";
}

/** The orders a viewer may talk in: all of a player's; a worker's where they are an accepted participant. */
export function availableOrders(orders: readonly Row[], workspace: "user" | "worker", accountName: string): Row[] {
  if (workspace === "user") return [...orders];
  return orders.filter((order) => Array.isArray(order.participants) && (order.participants as Row[]).some((p) => p?.status === "accepted" && p?.name === accountName));
}

export function orderLabel(order: Row, workspace: "user" | "worker"): string {
  if (workspace === "worker") return String(order.user ?? "");
  const names = Array.isArray(order.participants) ? (order.participants as Row[]).map((p) => String(p?.name ?? "")).filter(Boolean) : [];
  return names.length > 0 ? names.join("、") : "等待分配打手";
}

/** Worker read marking: tries while the newest message of others is visibly on screen. */
function useWorkerReads(conversation: string | null, newestOther: number | null, active: boolean) {
  const element = useRef<HTMLElement | null>(null);
  const done = useRef(new Set<string>());
  const running = useRef(false);
  const setTime = useCallback((node: HTMLElement | null) => {
    element.current = node;
  }, []);
  useEffect(() => {
    if (!conversation || newestOther === null || !active) return;
    const key = `${conversation}#${newestOther}`;
    let cancelled = false;
    const attempt = () => {
      if (cancelled || running.current || done.current.has(key)) return;
      const node = element.current;
      if (!node || document.visibilityState !== "visible" || !document.hasFocus()) return;
      const box = node.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      if (box.width === 0 || y < 0 || y > window.innerHeight || x < 0 || x > window.innerWidth) return;
      const hit = document.elementFromPoint?.(x, y);
      if (hit && hit !== node && !node.contains(hit)) return;
      running.current = true;
      apiRequest(`${conversationPath(conversation)}/read`, { method: "POST", body: { through: newestOther }, timeoutMs: 12_000 })
        .then((answer) => {
          if (Number((answer as { through?: unknown } | null)?.through) === newestOther) done.current.add(key);
        })
        .catch(() => {
          // Tried again on the next trigger.
        })
        .finally(() => {
          running.current = false;
        });
    };
    const timer = setInterval(attempt, WORKER_READ_TRY_MS);
    const stops = [onUiEvent("focus", attempt)];
    document.addEventListener("visibilitychange", attempt);
    const first = setTimeout(attempt, 0);
    return () => {
      cancelled = true;
      clearInterval(timer);
      clearTimeout(first);
      stops.forEach((stop) => stop());
      document.removeEventListener("visibilitychange", attempt);
    };
  }, [conversation, newestOther, active]);
  return setTime;
}

/** The chat view of both workspaces: order conversations and the support channel. */
export default function ChatView({ workspace, plan }: ChatViewProps) {
  const account = useFrameAccount();
  const accountId = String(account.id ?? "");
  const accountName = String(account.name ?? "");
  const { params, storedOrder } = useFrameLocation();
  const { go, open, selectOrder } = useFrameActions();
  const orders = useOrders();
  const record = useWorkspaceRecord();
  const inbox = useChatThreads();
  const mobile = useMobileLayout();
  const [listOpen, setListOpen] = useState(() => !params.order && params.channel !== "support");
  const [search, setSearch] = useState("");
  const [pending, setPending] = useState<PendingMessage[]>([]);

  const available = useMemo(() => availableOrders(rowsOf(orders), workspace, accountName), [orders, workspace, accountName]);
  const routeOrder = params.order ? available.find((order) => String(order.id) === params.order) ?? null : null;
  const order = params.order ? routeOrder : (available.find((o) => String(o.id) === storedOrder) ?? available[0] ?? null);
  const support = params.channel === "support";
  const conversation = support ? supportId(accountId) : order ? String(order.id) : null;
  const hidden = mobile && listOpen;
  const chat = useConversation(hidden ? null : conversation);

  useEffect(() => onUiEvent(UI_EVENTS.openCustomerConversation, () => setListOpen(false)), []);

  const staff = staffOf(record);
  const supportTitle = staff ? `${staff} · 平台客服` : "平台客服";
  const title = support ? supportTitle : order ? orderLabel(order, workspace) : "订单会话";

  const items = useMemo(() => {
    const rows = available.map((o) => ({
      conversation: String(o.id), label: orderLabel(o, workspace), hint: `${String(o.service ?? "")} · ${String(o.id)}`, order: o,
    }));
    return [...rows, { conversation: supportId(accountId), label: supportTitle, hint: "平台协助与服务咨询", order: null as Row | null }];
  }, [available, workspace, accountId, supportTitle]);
  const needle = search.trim().toLowerCase();
  const shownItems = items.filter((item) => !needle || [item.label, item.hint, item.conversation].some((part) => part.toLowerCase().includes(needle)));
  const counts = new Map(inbox.threads.map((thread) => [thread.thread, thread.count]));

  const choose = (item: (typeof items)[number]) => {
    setListOpen(false);
    if (item.order) {
      selectOrder(String(item.order.id));
      go(`${workspace}/chat`, { order: String(item.order.id) });
    } else {
      go(`${workspace}/chat`, order ? { channel: "support", order: String(order.id) } : { channel: "support" });
    }
  };

  const onPending = useCallback((entry: PendingMessage | null, draftId: string) => {
    setPending((current) => {
      const rest = current.filter((item) => item.draftId !== draftId);
      return entry ? [...rest, entry] : rest;
    });
  }, []);
  const shownPending = conversation ? pendingToShow(chat.messages, pending, conversation) : [];

  // Player read marking goes through the inbox: report the newest id while the end is seen.
  const observeView = inbox.observeView;
  const onEndVisible = useCallback((newestId: number | null) => {
    if (workspace !== "user") return;
    observeView(newestId === null || !conversation || document.visibilityState !== "visible" ? null : { conversation, newestId });
  }, [workspace, observeView, conversation]);
  useEffect(() => () => observeView(null), [observeView]);

  const newestOther = workspace === "worker" && chat.loaded && !chat.error ? newestFromOthers(chat.messages, accountId) : null;
  const setTime = useWorkerReads(conversation, newestOther?.id ?? null, workspace === "worker" && !hidden && !params.overlay);

  const report = () => open("report-chat", conversation ? { target: conversation } : {});

  const list = (
    <nav className="chat-list" aria-label="会话列表">
      <input type="search" className="ui-input" aria-label="搜索会话" placeholder="搜索会话" value={search} onChange={(event) => setSearch(event.target.value)} />
      {shownItems.length === 0 ? <p className="chat-list__none">没有匹配的会话</p> : null}
      <ul>
        {shownItems.map((item) => {
          const count = workspace === "user" ? counts.get(item.conversation) ?? 0 : 0;
          const isSupportItem = item.order === null;
          return (
            <li key={item.conversation}>
              <button
                type="button"
                className={item.conversation === conversation ? "chat-list__item is-active" : "chat-list__item"}
                aria-label={isSupportItem ? "联系平台客服" : `${item.label}，${item.conversation}`}
                aria-current={item.conversation === conversation ? "true" : undefined}
                onClick={() => choose(item)}
              >
                <Avatar src={isSupportItem ? BRAND_IMAGE : null} name={item.label} size={30} />
                <span className="chat-list__text"><strong>{item.label}</strong><small>{item.hint}</small></span>
                {count > 0 ? <span className="chat-list__count">{count}</span> : null}
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );

  const head = support ? (
    <PageHeading title="联系平台客服" subtitle="平台协助与服务咨询" actions={actions()} />
  ) : (
    <PageHeading title="订单沟通" subtitle="订单内联系，服务记录始终可追溯" actions={actions()} />
  );
  function actions() {
    return (
      <>
        <Button aria-pressed={listOpen} onClick={() => setListOpen((value) => !value)}>切换会话</Button>
        {support && params.order ? <Button onClick={() => go(`${workspace}/chat`, { order: params.order! })}>返回订单沟通</Button> : null}
        {conversation ? <Button variant="danger" aria-label="举报会话" onClick={report}>举报</Button> : null}
      </>
    );
  }

  const conversationHead = conversation ? (
    <header className="chat-head">
      <Avatar src={support ? BRAND_IMAGE : null} name={title} size={40} />
      <div className="chat-head__text">
        <strong>{title}</strong>
        <span>{support ? (staff ? `已接入 · ${staff}` : "平台官方服务") : `订单 ${conversation}`}</span>
      </div>
      <Badge>{support ? (staff ? "已接入" : "客服咨询") : String(order?.status ?? "")}</Badge>
    </header>
  ) : null;

  const side = support ? (
    <Panel title="平台客服">
      <KeyValueList items={[["当前接待", staff || "等待接待"], ...(plan ? ([["服务通道", `${plan} · 优先客服`]] as Array<[string, string]>) : [])]} />
      <p className="chat-side__note">可在这里咨询订单、售后与入驻进度。</p>
    </Panel>
  ) : order ? (
    <Panel title="关联订单">
      <KeyValueList items={[["项目", String(order.service ?? "")], ["订单状态", String(order.status ?? "")], ["服务时间", formatTime(order.time ?? order.createdAt)], ["金额", formatMoney(order.amount)]]} />
      <Button onClick={() => { selectOrder(String(order.id)); go(`${workspace}/order`, { order: String(order.id) }); }}>查看服务记录</Button>
    </Panel>
  ) : null;

  const body = conversation ? (
    <section className="chat-main" aria-label={title}>
      {mobile ? null : conversationHead}
      <MessageList
        conversation={conversation}
        messages={chat.messages}
        pending={shownPending}
        error={chat.error}
        accountId={accountId}
        role={workspace}
        onEndVisible={workspace === "user" && !params.overlay ? onEndVisible : undefined}
        timeRef={setTime}
        newestOtherId={newestOther?.id ?? null}
      />
      <Composer conversation={conversation} listError={chat.error} onPending={onPending} onSent={chat.refresh} />
    </section>
  ) : (
    <EmptyState title="暂无可查看的订单会话" text="可以选择本人参与的订单，或联系平台客服。" />
  );

  if (mobile) {
    return (
      <div className="chat-view is-mobile">
        <MobileChatHeader
          listOpen={listOpen}
          title={title}
          subtitle={support ? "平台官方服务" : String(order?.status ?? "")}
          chosen={conversation !== null}
          onBack={() => (listOpen ? go(`${workspace}/notifications`) : setListOpen(true))}
          onReport={report}
        />
        {listOpen ? list : body}
        {!listOpen && support ? <RequestList role={workspace} /> : null}
      </div>
    );
  }

  return (
    <div className="chat-view">
      {head}
      <div className={listOpen ? "chat-grid has-list" : "chat-grid"}>
        {listOpen ? list : null}
        {body}
        {side ? <aside className="chat-side">{side}</aside> : null}
      </div>
      {support ? <RequestList role={workspace} /> : null}
    </div>
  );
}
