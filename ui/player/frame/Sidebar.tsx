import { Button, countText, Icon } from "../../foundation/components";
import { ContentImage, useSiteSection } from "../../foundation/content";
import type { MouseEvent } from "react";
import { routeHref } from "../../foundation/routing";
import { WorkspaceSwitch } from "../../foundation/session";
import { UpdateControl } from "../../foundation/update";
import { useFrameActions, useFrameLocation } from "../../foundation/frame";
import { WORKSPACE_LABEL } from "./rules";
import { NAV_GROUPS } from "./tables";

export interface SidebarProps {
  /** Unread customer chats (shown on "消息中心"). */
  unreadChats: number;
}

/** A plain click moves inside the page; modified clicks keep the link's own behaviour. */
function follow(event: MouseEvent, move: () => void) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  event.preventDefault();
  move();
}

export function Sidebar({ unreadChats }: SidebarProps) {
  const brand = useSiteSection("brand");
  const { page } = useFrameLocation();
  const { go, open } = useFrameActions();
  return (
    <aside className="player-sidebar">
      <a className="player-sidebar__brand" href={routeHref("user/hall")} onClick={(event) => follow(event, () => go("user/hall"))}>
        <ContentImage value={brand.logo} alt="" width={40} height={40} />
        <span>
          <strong>{brand.name}</strong>
          <small>{brand.tagline}</small>
        </span>
      </a>
      <Button variant="primary" icon="bolt" className="player-sidebar__quick" onClick={() => go("user/checkout")}>快速下单</Button>
      <nav className="player-sidebar__nav" aria-label="主导航">
        {NAV_GROUPS.map((group) => (
          <div key={group.title} className="player-sidebar__group">
            <p className="player-sidebar__group-title">{group.title}</p>
            {group.entries.map((entry) => {
              const active = entry.page === page.path;
              const badge = entry.page === "notifications" && unreadChats > 0 ? countText(unreadChats) : "";
              return (
                <a
                  key={entry.label}
                  href={routeHref(`user/${entry.page}`)}
                  className={`player-sidebar__link${active ? " is-active" : ""}`}
                  aria-current={active ? "page" : undefined}
                  onClick={(event) => follow(event, () => go(`user/${entry.page}`))}
                >
                  <Icon name={entry.icon} />
                  <span>{entry.label}</span>
                  {badge ? <span className="player-badge" role="img" aria-label={`${badge}条聊天未读`}>{badge}</span> : null}
                </a>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="player-sidebar__foot">
        <div className="player-sidebar__art">
          <ContentImage value={brand.sidebarImage} alt="" width={216} height={120} />
          <p>{brand.sidebarSlogan}</p>
        </div>
        <WorkspaceSwitch />
        <UpdateControl />
        <Button variant="ghost" icon="logout" onClick={() => open("logout")}>退出当前账号</Button>
        <p className="player-sidebar__mark">{[brand.name, WORKSPACE_LABEL].join(" · ")}</p>
      </div>
    </aside>
  );
}
