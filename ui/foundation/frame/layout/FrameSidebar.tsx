import type { MouseEvent, ReactNode } from "react";
import { Button, Icon } from "../../components";
import { ContentImage, useSiteSection } from "../../content";
import { routeHref } from "../../routing";
import { WorkspaceSwitch } from "../../session";
import { UpdateControl } from "../../update";
import { useFrameActions, useFrameLocation } from "../context";
import type { FrameTables } from "../tables";

export interface NavLink {
  label: string;
  /** The page's path in its workspace. */
  page: string;
  icon: string;
  /** A count beside the label, with its accessible name. */
  badge?: { text: string; label: string } | null;
}

export interface NavGroup {
  title: string;
  links: readonly NavLink[];
}

export interface FrameSidebarProps {
  tables: FrameTables;
  groups: readonly NavGroup[];
  /** The workspace's main call to action under the brand. */
  quick: ReactNode;
}

/** A plain click moves inside the page; modified clicks keep the link's own behaviour. */
export function follow(event: MouseEvent, move: () => void) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  event.preventDefault();
  move();
}

/** The desktop side bar: brand, the workspace's call to action, its navigation and the account's controls. */
export function FrameSidebar({ tables, groups, quick }: FrameSidebarProps) {
  const brand = useSiteSection("brand");
  const { page } = useFrameLocation();
  const { go, open } = useFrameActions();
  const home = `${tables.workspace}/${tables.pages[0]?.path ?? ""}`;
  return (
    <aside className="frame-sidebar">
      <a className="frame-sidebar__brand" href={routeHref(home)} onClick={(event) => follow(event, () => go(home))}>
        <ContentImage value={brand.logo} alt="" width={40} height={40} />
        <span>
          <strong>{brand.name}</strong>
          <small>{brand.tagline}</small>
        </span>
      </a>
      {quick}
      <nav className="frame-sidebar__nav" aria-label="主导航">
        {groups.map((group) => (
          <div key={group.title} className="frame-sidebar__group">
            <p className="frame-sidebar__group-title">{group.title}</p>
            {group.links.map((link) => {
              const active = link.page === page.path;
              const target = `${tables.workspace}/${link.page}`;
              return (
                <a
                  key={link.label}
                  href={routeHref(target)}
                  className={`frame-sidebar__link${active ? " is-active" : ""}`}
                  aria-current={active ? "page" : undefined}
                  onClick={(event) => follow(event, () => go(target))}
                >
                  <Icon name={link.icon} />
                  <span>{link.label}</span>
                  {link.badge ? <span className="frame-badge" role="img" aria-label={link.badge.label}>{link.badge.text}</span> : null}
                </a>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="frame-sidebar__foot">
        <div className="frame-sidebar__art">
          <ContentImage value={brand.sidebarImage} alt="" width={216} height={120} />
          <p>{brand.sidebarSlogan}</p>
        </div>
        <WorkspaceSwitch />
        <UpdateControl />
        <Button variant="ghost" icon="logout" onClick={() => open("logout")}>退出当前账号</Button>
        <p className="frame-sidebar__mark">{[brand.name, tables.label].join(" · ")}</p>
      </div>
    </aside>
  );
}
