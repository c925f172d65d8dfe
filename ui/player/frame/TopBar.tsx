import { useState, type FormEvent } from "react";
import { Avatar, countText, Icon } from "../../foundation/components";
import { useFrameAccount, useFrameActions, useRecord } from "../../foundation/frame";
import { WORKSPACE_LABEL } from "./rules";

export interface TopBarProps {
  /** Unread chats plus unseen notices. */
  unread: number;
}

function avatarOf(record: unknown): string | undefined {
  const url = record && typeof record === "object" ? (record as { url?: unknown }).url : undefined;
  return typeof url === "string" && url ? url : undefined;
}

export function TopBar({ unread }: TopBarProps) {
  const { go } = useFrameActions();
  const account = useFrameAccount();
  const avatar = useRecord("account-avatar");
  const [text, setText] = useState("");
  const search = (event: FormEvent) => {
    event.preventDefault();
    const q = text.trim();
    go("user/hall", q ? { q } : {});
  };
  const name = typeof account.name === "string" && account.name ? account.name : "用户";
  return (
    <header className="player-topbar">
      <form className="player-topbar__search" role="search" onSubmit={search}>
        <Icon name="search" size={16} />
        <input type="search" value={text} placeholder="搜索服务 / 打手" aria-label="搜索服务 / 打手" onChange={(event) => setText(event.target.value)} />
        <button type="submit">搜索</button>
      </form>
      <button type="button" className="player-topbar__promo" onClick={() => go("user/benefits")}>
        <Icon name="giftCard" size={16} />
        <span><strong>优惠中心</strong><small>新人专属福利</small></span>
      </button>
      <span className="player-topbar__spacer" />
      <span className="player-topbar__workspace">{WORKSPACE_LABEL}</span>
      <button type="button" className="player-topbar__bell" aria-label={unread > 0 ? `消息中心，${countText(unread)}条未读` : "消息中心"} onClick={() => go("user/notifications")}>
        <Icon name="bell" />
        {unread > 0 ? <span className="player-badge" aria-hidden="true">{countText(unread)}</span> : null}
      </button>
      <button type="button" className="player-topbar__account" onClick={() => go("user/profile")}>
        <Avatar src={avatarOf(avatar)} name={name} size={32} />
        <span><strong>{name}</strong><small>{WORKSPACE_LABEL}</small></span>
      </button>
    </header>
  );
}
