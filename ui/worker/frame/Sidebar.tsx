import type { MouseEvent } from "react";
import { Button, Icon } from "../../foundation/components";
import { ContentImage, useSiteSection } from "../../foundation/content";
import { useFrameActions, useFrameLocation } from "../../foundation/frame";
import { routeHref } from "../../foundation/routing";
import { WorkspaceSwitch } from "../../foundation/session";
import { UpdateControl } from "../../foundation/update";
import { useWorkerActions } from "./model";
import { useQualification } from "./qualification";
import { NAV_GROUPS, WORKSPACE_LABEL } from "./tables";

/** A plain click moves inside the page; modified clicks keep the link's own behaviour. */
function follow(event: MouseEvent, move: () => void) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  event.preventDefault();
  move();
}

export function Sidebar() {
  const brand = useSiteSection("brand");
  const { page } = useFrameLocation();
  const { go, open } = useFrameActions();
  const { performNext } = useWorkerActions();
  const qualification = useQualification();
  return (
    <aside className="worker-sidebar">
      <a className="worker-sidebar__brand" href={routeHref("worker/workbench")} onClick={(event) => follow(event, () => go("worker/workbench"))}>
        <ContentImage value={brand.logo} alt="" width={40} height={40} />
        <span>
          <strong>{brand.name}</strong>
          <small>{brand.tagline}</small>
        </span>
      </a>
      <Button variant="primary" icon="bolt" className="worker-sidebar__quick" disabled={qualification.busy} onClick={() => performNext()}>
        {qualification.next.label}
      </Button>
      <nav className="worker-sidebar__nav" aria-label="主导航">
        {NAV_GROUPS.map((group) => (
          <div key={group.title} className="worker-sidebar__group">
            <p className="worker-sidebar__group-title">{group.title}</p>
            {group.pages.map((entry) => {
              const active = entry.path === page.path;
              return (
                <a
                  key={entry.path}
                  href={routeHref(`worker/${entry.path}`)}
                  className={`worker-sidebar__link${active ? " is-active" : ""}`}
                  aria-current={active ? "page" : undefined}
                  onClick={(event) => follow(event, () => go(`worker/${entry.path}`))}
                >
                  <Icon name={entry.icon} />
                  <span>{entry.title}</span>
                </a>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="worker-sidebar__foot">
        <div className="worker-sidebar__art">
          <ContentImage value={brand.sidebarImage} alt="" width={216} height={120} />
          <p>{brand.sidebarSlogan}</p>
        </div>
        <WorkspaceSwitch />
        <UpdateControl />
        <Button variant="ghost" icon="logout" onClick={() => open("logout")}>退出当前账号</Button>
        <p className="worker-sidebar__mark">{[brand.name, WORKSPACE_LABEL].join(" · ")}</p>
      </div>
    </aside>
  );
}
