import { useState, type FormEvent } from "react";
import { Icon } from "../../foundation/components";
import { FrameTopBar, useFrameActions, useRecord } from "../../foundation/frame";
import { PLAYER_TABLES } from "./tables";

function avatarOf(record: unknown): string | undefined {
  const url = record && typeof record === "object" ? (record as { url?: unknown }).url : undefined;
  return typeof url === "string" && url ? url : undefined;
}

/** The frame's top bar led by the player's search and the offers entry. */
export function TopBar({ unread }: { unread: number }) {
  const { go } = useFrameActions();
  const avatar = useRecord("account-avatar");
  const [text, setText] = useState("");
  const search = (event: FormEvent) => {
    event.preventDefault();
    const q = text.trim();
    go("user/hall", q ? { q } : {});
  };
  const lead = (
    <>
      <form className="player-topbar__search" role="search" onSubmit={search}>
        <Icon name="search" size={16} />
        <input type="search" value={text} placeholder="搜索服务 / 打手" aria-label="搜索服务 / 打手" onChange={(event) => setText(event.target.value)} />
        <button type="submit">搜索</button>
      </form>
      <button type="button" className="player-topbar__promo" onClick={() => go("user/benefits")}>
        <Icon name="giftCard" size={16} />
        <span><strong>优惠中心</strong><small>新人专属福利</small></span>
      </button>
    </>
  );
  return <FrameTopBar tables={PLAYER_TABLES} lead={lead} unread={unread} avatar={avatarOf(avatar)} fallbackName="用户" />;
}
