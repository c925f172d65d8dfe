import { memo, useCallback, useEffect, useRef, type ReactNode } from "react";
import { ChatInboxProvider, defaultThreadTitle, InboxPopup, isSupport, useChatThreads } from "../../foundation/chat";
import { Button, EmptyState, Notice } from "../../foundation/components";
import { useDocumentTitle, useSiteSection } from "../../foundation/content";
import {
  FrameContext, FrameLocationContext, pageTitleWords, useFrameActions, useFrameLocation, useFrameStatus, useOrder, useWorkspaceRecord, ViewHost,
} from "../../foundation/frame";
import { BottomNav, MobileHeader } from "../../foundation/routing";
import type { WorkspaceViewProps } from "../../foundation/session";
import { Toast, useToast, type ToastMessage } from "../../foundation/toast";
import { PlayerContext, useBooking, useCatalog, usePlayerModel } from "./model";
import { PlayerOverlays } from "./PlayerOverlays";
import { unseenNotices, WORKSPACE_LABEL } from "./rules";
import { takeLoginStorageWarning } from "./selection";
import { Sidebar } from "./Sidebar";
import { PLAYER_TABLES } from "./tables";
import { TopBar } from "./TopBar";
import "./frame.css";

function queryOf(query?: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(query ?? ""));
}

/** What the main column shows: the reconnect view, a missing-choice view or the page's view. */
function PageArea({ brandName }: { brandName: string }) {
  const { ready, error } = useFrameStatus();
  const { page } = useFrameLocation();
  const { go, refresh } = useFrameActions();
  const booking = useBooking();
  const catalog = useCatalog();
  const order = useOrder();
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
        title={catalog.length === 0 ? "暂无已上架的服务" : "请选择当前可预约的服务"}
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
    body = <ViewHost page={page} />;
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

/** Sidebar, top bar, the page of the route, its overlay and the toast; redraws on a route change. */
const PlayerLayout = memo(function PlayerLayout({ toast }: { toast: ToastMessage | null }) {
  const brand = useSiteSection("brand");
  const pageRef = useRef<HTMLDivElement | null>(null);
  const { page, params } = useFrameLocation();
  const { go } = useFrameActions();
  const workspace = useWorkspaceRecord();
  useDocumentTitle(pageTitleWords(PLAYER_TABLES, page.title));

  const hasSection = Boolean(params.section);
  useEffect(() => {
    if (!hasSection || page.path === "profile") window.scrollTo?.({ top: 0 });
    // Only a change of page scrolls, not a change of its query.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [page.path]);

  const unreadChats = useChatThreads().total;
  const unread = unreadChats + unseenNotices(workspace);
  const shellGo = (path: string, query?: string) => go(path, queryOf(query));

  return (
    <div className="player-frame">
      <div className="player-frame__page" ref={pageRef}>
        <Sidebar unreadChats={unreadChats} />
        <div className="player-frame__column">
          <MobileHeader workspace="user" view={page.path} query={params} title={page.title} go={shellGo} unread={unread} />
          <TopBar unread={unread} />
          <main className="player-frame__main" aria-label={WORKSPACE_LABEL} data-page={page.id} tabIndex={-1}>
            <PageArea brandName={brand.name} />
          </main>
          <footer className="player-frame__footer">
            <span>{[brand.name, brand.footer].filter(Boolean).join(" · ")}</span>
            <span>{WORKSPACE_LABEL}</span>
          </footer>
          <BottomNav workspace="user" view={page.path} query={params} go={shellGo} unread={unread} />
        </div>
      </div>
      <PlayerOverlays pageRef={pageRef} />
      <InboxPopup view={page.path} threadTitle={defaultThreadTitle} />
      <Toast toast={toast} />
    </div>
  );
});

/** The customer chat inbox around the whole workspace, for this account. */
function PlayerInbox({ accountId, children }: { accountId: string; children: ReactNode }) {
  const { go, selectOrder } = useFrameActions();
  const openConversation = useCallback((conversation: string) => {
    if (isSupport(conversation)) {
      go("user/chat", { channel: "support" });
      return;
    }
    selectOrder(conversation);
    go("user/chat", { order: conversation });
  }, [go, selectOrder]);
  return <ChatInboxProvider key={accountId} accountId={accountId} openConversation={openConversation}>{children}</ChatInboxProvider>;
}

/** The player workspace: the shared frame with the player's tables. */
export function PlayerFrame({ account, logout }: WorkspaceViewProps) {
  const { toast, notify } = useToast();
  const { frame, player } = usePlayerModel({ account, logout, notify });

  useEffect(() => {
    const warning = takeLoginStorageWarning(String(account.id));
    if (warning) notify(warning, "error");
  }, [account.id, notify]);

  return (
    <FrameContext.Provider value={frame.value}>
      <FrameLocationContext.Provider value={frame.location}>
        <PlayerContext.Provider value={player}>
          <PlayerInbox accountId={String(account.id)}>
            <PlayerLayout toast={toast} />
          </PlayerInbox>
        </PlayerContext.Provider>
      </FrameLocationContext.Provider>
    </FrameContext.Provider>
  );
}
