import { MarkAllRead, NoticePanel } from "../../../foundation/chat";
import { PageHeading } from "../../../foundation/components";

/** The worker's message centre: platform notices by type, each opening its detail. */
export default function WorkerMessages() {
  return (
    <div className="messages-view">
      <PageHeading title="消息中心" subtitle="订单进展、资金通知和平台动态" actions={<MarkAllRead label="全部已读" done="全部消息已标记为已读" />} />
      <NoticePanel />
    </div>
  );
}
