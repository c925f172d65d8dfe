import { Button, countText } from "../../foundation/components";
import { FrameSidebar, useFrameActions, type NavGroup } from "../../foundation/frame";
import { NAV_GROUPS, PLAYER_TABLES } from "./tables";

/** The frame's side bar with the player's navigation; unread chats show on "消息中心". */
export function Sidebar({ unreadChats }: { unreadChats: number }) {
  const { go } = useFrameActions();
  const badge = unreadChats > 0 ? { text: countText(unreadChats), label: `${countText(unreadChats)}条聊天未读` } : null;
  const groups: NavGroup[] = NAV_GROUPS.map((group) => ({
    title: group.title,
    links: group.entries.map((entry) => ({ ...entry, badge: entry.page === "notifications" ? badge : null })),
  }));
  const quick = <Button variant="primary" icon="bolt" className="frame-sidebar__quick" onClick={() => go("user/checkout")}>快速下单</Button>;
  return <FrameSidebar tables={PLAYER_TABLES} groups={groups} quick={quick} />;
}
