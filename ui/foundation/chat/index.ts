import "./chat.css";

// Front door of conversations: the chat view both workspaces show, the player's inbox with its
// popup, the support tickets list, and the notice pieces of both message centres.
export { default as ChatView, availableOrders, orderLabel } from "./ChatView";
export type { ChatViewProps } from "./ChatView";
export { ChatInboxProvider, InboxPopup, useChatThreads, defaultThreadTitle, mutedKey, heardKey, INBOX_POLL_MS, MESSAGE_SOUND } from "./inbox";
export type { ChatThreads, AudioState } from "./inbox";
export { RequestList } from "./RequestList";
export { NoticePanel, NoticeDetail, MarkAllRead, useNotices, unseenCount, noticeIcon, NOTICE_TYPES } from "./notices";
export { bellCount, inboxTotal, supportId, conversationLabel, isSupport } from "./rules";
export type { InboxThread, ChatMessage } from "./rules";
