import { Avatar, countText, Icon } from "../../foundation/components";
import { useFrameAccount, useFrameActions, useFrameLocation } from "../../foundation/frame";
import { WORKSPACE_LABEL } from "./tables";

export function TopBar({ unseen, avatar }: { unseen: number; avatar?: string }) {
  const { go } = useFrameActions();
  const { page } = useFrameLocation();
  const account = useFrameAccount();
  const name = typeof account.name === "string" && account.name ? account.name : "打手";
  return (
    <header className="worker-topbar">
      <nav className="worker-topbar__crumbs" aria-label="当前位置">
        <span>{WORKSPACE_LABEL}</span>
        <Icon name="right" size={14} />
        <span aria-current="page">{page.title}</span>
      </nav>
      <span className="worker-topbar__spacer" />
      <span className="worker-topbar__workspace">{WORKSPACE_LABEL}</span>
      <button type="button" className="worker-topbar__bell" aria-label={unseen > 0 ? `消息中心，${countText(unseen)}条未读` : "消息中心"} onClick={() => go("worker/notifications")}>
        <Icon name="bell" />
        {unseen > 0 ? <span className="worker-badge" aria-hidden="true">{countText(unseen)}</span> : null}
      </button>
      <button type="button" className="worker-topbar__account" onClick={() => go("worker/profile")}>
        <Avatar src={avatar} name={name} size={32} />
        <span><strong>{name}</strong><small>{WORKSPACE_LABEL}</small></span>
      </button>
    </header>
  );
}
