import { useState } from "react";
import { countText, Icon, LeaveDialog, useMobileLayout } from "../components";
import { ContentImage, useSiteSection } from "../content";
import { useSession } from "../session";
import { backToParent, headerInfo, type Go } from "./header";
import type { Workspace } from "./routes";
import { useVisualViewportValues } from "./viewport";

export interface MobileHeaderProps {
  workspace: Workspace;
  view: string;
  query: URLSearchParams | Record<string, string | undefined>;
  /** The view's title from the workspace's view table. */
  title?: string;
  /** The shell's go operation. */
  go: Go;
  /** Unread conversations plus notices not yet seen. */
  unread?: number;
}

/** Top bar of the mobile layout (every view but `chat`, which has its own). */
export function MobileHeader(props: MobileHeaderProps) {
  const mobile = useMobileLayout();
  const shown = mobile && props.view !== "chat";
  useVisualViewportValues(shown);
  return shown ? <MobileHeaderBar {...props} /> : null;
}

function MobileHeaderBar({ workspace, view, query, title, go, unread = 0 }: MobileHeaderProps) {
  const { dirty } = useSession();
  const brand = useSiteSection("brand");
  const [leaving, setLeaving] = useState(false);
  const info = headerInfo(workspace, view, query, title);

  const back = () => {
    if (dirty) setLeaving(true);
    else backToParent(workspace, view, go);
  };

  return (
    <header className="orvex-mobile-header">
      {!info.primary ? (
        <button type="button" className="orvex-mobile-header__icon" aria-label="返回上一页" onClick={back}>
          <Icon name="left" />
        </button>
      ) : null}
      {info.home ? (
        <div className="orvex-mobile-header__brand">
          <ContentImage value={brand.logo} alt="" width={28} height={28} />
          <strong>{brand.name}</strong>
        </div>
      ) : (
        <h1 className="orvex-mobile-header__title">{info.title}</h1>
      )}
      <span className="orvex-mobile-header__spacer" />
      <button type="button" className="orvex-mobile-header__icon" aria-label="联系平台客服" onClick={() => go(`${workspace}/chat`, "channel=support")}>
        <Icon name="headset" />
      </button>
      {info.primary && view !== "notifications" ? (
        <button type="button" className="orvex-mobile-header__icon" aria-label={unread > 0 ? `打开消息中心，${countText(unread)}条未读` : "打开消息中心"} onClick={() => go(`${workspace}/notifications`)}>
          <Icon name="bell" />
          {unread > 0 ? <span className="orvex-nav-badge" aria-hidden="true">{countText(unread)}</span> : null}
        </button>
      ) : null}
      <LeaveDialog
        open={leaving}
        title="离开当前填写？"
        description="本页尚有未提交的内容，离开后需要重新填写。"
        stay="继续填写"
        leave="离开此页"
        onStay={() => setLeaving(false)}
        onLeave={() => {
          setLeaving(false);
          backToParent(workspace, view, go);
        }}
      />
    </header>
  );
}
