import "./chat.css";

// Front door of conversations: the chat view both workspaces show, the player's inbox with its
// popup, the support tickets list, and the notice pieces of both message centres.
export { default as ChatView, availableOrders, orderLabel } from "./ChatView";
export type { ChatViewProps } from "./ChatView";
export { ChatInboxProvider, InboxPopup, useChatThreads, defaultThreadTitle, mutedKey, heardKey, INBOX_POLL_MS, MESSAGE_SOUND } from "./inbox";
export type { ChatThreads, AudioState } from "./inbox";
export { RequestList, RequestFile } from "./RequestList";
export { NoticePanel, NoticeDetail, MarkAllRead, useNotices, unseenCount, noticeIcon, NOTICE_TYPES } from "./notices";
export { bellCount, inboxTotal, supportId, conversationLabel, isSupport } from "./rules";
export type { InboxThread, ChatMessage } from "./rules";

/** Opens an order's conversation: the entry the order views ("订单沟通", "发送消息") call. */
export function openOrderChat(
  actions: { go: (target: string, params?: Record<string, string>) => void; selectOrder: (orderId: string) => void },
  workspace: "user" | "worker",
  orderId: string,
): void {
  actions.selectOrder(orderId);
  actions.go(`${workspace}/chat`, { order: orderId });
}
