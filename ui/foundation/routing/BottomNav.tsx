import type { MouseEvent } from "react";
import { countText, Icon, useMobileLayout } from "../components";
import { headerInfo, type Go } from "./header";
import { routeHref, type Workspace } from "./routes";

interface Tab {
  label: string;
  icon: string;
  path: string;
  query?: string;
  active: (view: string, directory: boolean) => boolean;
}

const TABS: Record<Workspace, readonly Tab[]> = {
  user: [
    { label: "首页", icon: "home", path: "user/hall", active: (view, directory) => view === "hall" && !directory },
    {
      label: "大厅", icon: "storefront", path: "user/hall", query: "view=services",
      active: (view, directory) => directory || ["service", "checkout", "payment", "workers", "worker", "play-menu", "benefits"].includes(view),
    },
    { label: "订单", icon: "orders", path: "user/orders", active: (view) => view === "orders" || view === "order" },
    { label: "消息", icon: "chat", path: "user/notifications", active: (view) => view === "notifications" || view === "chat" },
    { label: "我的", icon: "user", path: "user/profile", active: (view) => ["profile", "favorites", "aftersales", "application"].includes(view) },
  ],
  worker: [
    { label: "工作台", icon: "dashboard", path: "worker/workbench", active: (view) => view === "workbench" },
    { label: "抢单", icon: "target", path: "worker/pool", active: (view) => view === "pool" },
    { label: "订单", icon: "orders", path: "worker/orders", active: (view) => view === "orders" || view === "order" },
    { label: "消息", icon: "chat", path: "worker/notifications", active: (view) => view === "notifications" || view === "chat" },
    { label: "我的", icon: "user", path: "worker/profile", active: (view) => ["profile", "income", "withdrawals", "ratings", "deposit", "gifts"].includes(view) },
  ],
};

export interface BottomNavProps {
  workspace: Workspace;
  view: string;
  query: URLSearchParams | Record<string, string | undefined>;
  go: Go;
  /** Unread conversations plus notices not yet seen. */
  unread?: number;
}

function plainClick(event: MouseEvent): boolean {
  return !event.defaultPrevented && event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}

/** Five tabs at the bottom of the mobile layout. */
export function BottomNav({ workspace, view, query, go, unread = 0 }: BottomNavProps) {
  const mobile = useMobileLayout();
  if (!mobile) return null;
  const { directory } = headerInfo(workspace, view, query);
  return (
    <nav className="orvex-bottom-nav" aria-label={`${workspace === "worker" ? "打手端" : "用户端"}底部导航`}>
      {TABS[workspace].map((tab) => {
        const active = tab.active(view, directory);
        const count = tab.label === "消息" ? unread : 0;
        return (
          <a
            key={tab.label}
            href={routeHref(tab.path, tab.query)}
            className={`orvex-bottom-nav__tab${active ? " is-active" : ""}`}
            aria-current={active ? "page" : undefined}
            aria-label={count > 0 ? `${tab.label}，${countText(count)}条未读` : undefined}
            onClick={(event) => {
              if (!plainClick(event)) return;
              event.preventDefault();
              go(tab.path, tab.query);
              window.scrollTo?.({ top: 0 });
            }}
          >
            <Icon name={tab.icon} />
            <span>{tab.label}</span>
            {count > 0 ? <span className="orvex-nav-badge" aria-hidden="true">{countText(count)}</span> : null}
          </a>
        );
      })}
    </nav>
  );
}
