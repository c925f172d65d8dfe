import { useEffect, useRef, type ReactNode } from "react";
import { Button, EmptyState, Notice } from "../../foundation/components";
import { useDocumentTitle, useSiteSection } from "../../foundation/content";
import { BottomNav, MobileHeader } from "../../foundation/routing";
import type { WorkspaceViewProps } from "../../foundation/session";
import { Toast, useToast } from "../../foundation/toast";
import { PlayerWorkspaceContext, type PlayerWorkspace } from "./context";
import { usePlayerModel } from "./model";
import { PlayerOverlays } from "./PlayerOverlays";
import { pageTitleWords, unseenNotices, WORKSPACE_LABEL } from "./rules";
import { takeLoginStorageWarning } from "./selection";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { PageView } from "./views";
import "./frame.css";

function queryOf(query?: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(query ?? ""));
}

function PageArea({ workspace, brandName }: { workspace: PlayerWorkspace; brandName: string }) {
  const { ready, error, page, booking, marketServices, order, go, refresh } = workspace;
  if (!ready) {
    return error ? (
      <EmptyState title={error} text={`连接${brandName}服务`} action={<Button variant="primary" onClick={() => void refresh()}>重新连接</Button>} />
    ) : (
      <EmptyState title="正在读取服务数据" text="即将准备好，请稍候…" />
    );
  }
  let body: ReactNode;
  if ((page.path === "service" || page.path === "checkout") && !booking.available) {
    body = (
      <EmptyState
        title={marketServices.length === 0 ? "暂无已上架的服务" : "请选择当前可预约的服务"}
        text="可在服务大厅查看上架的玩法和套餐。"
        action={<Button variant="primary" onClick={() => go("user/hall")}>返回服务大厅</Button>}
      />
    );
  } else if ((page.path === "order" || page.path === "payment") && !order) {
    body = (
      <EmptyState
        title="尚未选择可查看的订单"
        text="从订单列表进入，可以查看履约和付款记录。"
        action={<Button variant="primary" onClick={() => go("user/orders")}>查看订单</Button>}
      />
    );
  } else {
    body = <PageView page={page} />;
  }
  return (
    <>
      {error ? (
        <Notice tone="warning" icon="alert">
          <span>刷新失败，当前显示上次读取的数据。</span>
          <Button size="small" onClick={() => void refresh()}>重试</Button>
        </Notice>
      ) : null}
      {body}
    </>
  );
}

/** The player workspace: sidebar, top bar, the page of the route, its overlay and the toast. */
export function PlayerFrame({ account, logout }: WorkspaceViewProps) {
  const { toast, notify } = useToast();
  const workspace = usePlayerModel({ account, logout, notify });
  const brand = useSiteSection("brand");
  const pageRef = useRef<HTMLDivElement | null>(null);
  const { page, params, go } = workspace;

  useEffect(() => {
    const warning = takeLoginStorageWarning(String(account.id));
    if (warning) notify(warning, "error");
  }, [account.id, notify]);

  useDocumentTitle(pageTitleWords(page.title));

  const hasSection = Boolean(params.section);
  useEffect(() => {
    if (!hasSection || page.path === "profile") window.scrollTo?.({ top: 0 });
    // Only a change of page scrolls, not a change of its query.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [page.path]);

  const unreadChats = 0;
  const unread = unreadChats + unseenNotices(workspace.workspace);
  const shellGo = (path: string, query?: string) => go(path, queryOf(query));

  return (
    <PlayerWorkspaceContext.Provider value={workspace}>
      <div className="player-frame">
        <div className="player-frame__page" ref={pageRef}>
          <Sidebar workspace={workspace} unreadChats={unreadChats} />
          <div className="player-frame__column">
            <MobileHeader workspace="user" view={page.path} query={params} title={page.title} go={shellGo} unread={unread} />
            <TopBar workspace={workspace} unread={unread} />
            <main className="player-frame__main" aria-label={WORKSPACE_LABEL} data-page={page.id} tabIndex={-1}>
              <PageArea workspace={workspace} brandName={brand.name} />
            </main>
            <footer className="player-frame__footer">
              <span>{[brand.name, brand.footer].filter(Boolean).join(" · ")}</span>
              <span>{WORKSPACE_LABEL}</span>
            </footer>
            <BottomNav workspace="user" view={page.path} query={params} go={shellGo} unread={unread} />
          </div>
        </div>
        <PlayerOverlays workspace={workspace} pageRef={pageRef} />
        <Toast toast={toast} />
      </div>
    </PlayerWorkspaceContext.Provider>
  );
}
