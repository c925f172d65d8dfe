import { useState } from "react";
import { Icon, LeaveDialog } from "../components";
import { OwnMobileHeader } from "../frame";
import { useSession } from "../session";

export interface MobileChatHeaderProps {
  /** Whether the conversation list is shown instead of a conversation. */
  listOpen: boolean;
  /** The chosen conversation's title (support title, order label or "订单会话"). */
  title: string;
  /** "平台官方服务" for support, else the order's status. */
  subtitle: string;
  /** Whether a conversation is chosen, so it can be reported. */
  chosen: boolean;
  /** Goes back one step: from the list to the message centre, from a conversation to the list. */
  onBack: () => void;
  onReport: () => void;
}

/** The chat view's own header in the mobile layout, in place of the frame's. Unsent input asks before leaving. */
export function MobileChatHeader({ listOpen, title, subtitle, chosen, onBack, onReport }: MobileChatHeaderProps) {
  const { dirty } = useSession();
  const [leaving, setLeaving] = useState(false);
  const back = () => {
    if (dirty) setLeaving(true);
    else onBack();
  };
  return (
    <OwnMobileHeader>
      <header className="orvex-mobile-header chat-mobile-head">
        <button type="button" className="orvex-mobile-header__icon" aria-label={listOpen ? "返回消息中心" : "返回会话列表"} onClick={back}>
          <Icon name="left" />
        </button>
        <div className="chat-mobile-head__text">
          <h1>{listOpen ? "会话" : title}</h1>
          <p>{listOpen ? "订单沟通与平台客服" : subtitle}</p>
        </div>
        {!listOpen && chosen ? (
          <button type="button" className="orvex-mobile-header__icon" aria-label="举报会话" onClick={onReport}>
            <Icon name="alert" />
          </button>
        ) : null}
        <LeaveDialog
          open={leaving}
          title="离开当前会话？"
          description="还有未发送的内容，离开后需要重新填写。"
          stay="继续编辑"
          leave="离开会话"
          onStay={() => setLeaving(false)}
          onLeave={() => {
            setLeaving(false);
            onBack();
          }}
        />
      </header>
    </OwnMobileHeader>
  );
}
