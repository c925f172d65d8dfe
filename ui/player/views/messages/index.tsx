import { conversationLabel, MarkAllRead, NoticePanel, useChatThreads } from "../../../foundation/chat";
import { Button, Checkbox, Notice, PageHeading, Panel } from "../../../foundation/components";

/** Panel "未读会话": the sound controls and one row per unread conversation. */
function UnreadPanel() {
  const { threads, muted, toggle, play, audioIssue, audioState, error, openThread } = useChatThreads();
  return (
    <Panel title="未读会话">
      <div className="messages-sound">
        <Checkbox label="消息提示音" checked={!muted} onChange={toggle} />
        {muted ? null : <Button size="small" onClick={play}>{audioIssue || "试听消息提示音"}</Button>}
        {audioState === "played" ? <span role="status">已播放提示音</span> : null}
      </div>
      {error ? <Notice tone="warning" icon="alert">{error}</Notice> : null}
      {threads.length === 0 ? (
        <p className="messages-none">暂无未读会话</p>
      ) : (
        <ul className="messages-threads">
          {threads.map((thread) => (
            <li key={thread.thread}>
              <span>
                <strong>{`${thread.senderName} · ${thread.count} 条未读`}</strong>
                <small>{conversationLabel(thread.thread)}</small>
              </span>
              <Button size="small" variant="primary" aria-label={`去回复：${conversationLabel(thread.thread)}`} onClick={() => openThread(thread.thread)}>去回复</Button>
            </li>
          ))}
        </ul>
      )}
    </Panel>
  );
}

/** The player's message centre: unread conversations and site notices. */
export default function PlayerMessages() {
  return (
    <div className="messages-view">
      <PageHeading title="消息中心" subtitle="订单进展、资金通知和平台动态" actions={<MarkAllRead label="站内通知全部已读" done="站内通知已标记为已读" />} />
      <UnreadPanel />
      <NoticePanel />
    </div>
  );
}
