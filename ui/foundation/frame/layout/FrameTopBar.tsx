import type { ReactNode } from "react";
import { Avatar, countText, Icon } from "../../components";
import { useFrameAccount, useFrameActions } from "../context";
import type { FrameTables } from "../tables";

export interface FrameTopBarProps {
  tables: FrameTables;
  /** What stands at the start of the bar: the player's search, the worker's breadcrumbs. */
  lead: ReactNode;
  /** Unread items behind the bell. */
  unread: number;
  avatar?: string;
  /** The name shown when the account has none. */
  fallbackName: string;
}

/** The desktop top bar: the workspace's lead, then the bell and the account. */
export function FrameTopBar({ tables, lead, unread, avatar, fallbackName }: FrameTopBarProps) {
  const { go } = useFrameActions();
  const account = useFrameAccount();
  const name = typeof account.name === "string" && account.name ? account.name : fallbackName;
  return (
    <header className="frame-topbar">
      {lead}
      <span className="frame-topbar__spacer" />
      <span className="frame-topbar__workspace">{tables.label}</span>
      <button type="button" className="frame-topbar__bell" aria-label={unread > 0 ? `消息中心，${countText(unread)}条未读` : "消息中心"} onClick={() => go(`${tables.workspace}/notifications`)}>
        <Icon name="bell" />
        {unread > 0 ? <span className="frame-badge" aria-hidden="true">{countText(unread)}</span> : null}
      </button>
      <button type="button" className="frame-topbar__account" onClick={() => go(`${tables.workspace}/profile`)}>
        <Avatar src={avatar} name={name} size={32} />
        <span><strong>{name}</strong><small>{tables.label}</small></span>
      </button>
    </header>
  );
}
