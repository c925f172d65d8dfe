import { memo, useCallback, useEffect, type ReactNode } from "react";
import { ChatInboxProvider, defaultThreadTitle, InboxPopup, isSupport, useChatThreads } from "../../foundation/chat";
import { Button, EmptyState } from "../../foundation/components";
import {
  FrameContext, FrameLayout, FrameLocationContext, FramePageArea, useFrameActions, useFrameLocation, useOrder, useWorkspaceRecord,
} from "../../foundation/frame";
import type { WorkspaceViewProps } from "../../foundation/session";
import { useToast, type ToastMessage } from "../../foundation/toast";
import { PlayerContext, useBooking, useCatalog, usePlayerModel } from "./model";
import { PlayerOverlays } from "./PlayerOverlays";
import { unseenNotices } from "./rules";
import { takeLoginStorageWarning } from "./selection";
import { Sidebar } from "./Sidebar";
import { PLAYER_TABLES } from "./tables";
import { TopBar } from "./TopBar";
import "./frame.css";

/** The view shown instead of a page whose choice is missing, or nothing. */
function useMissingChoice(): ReactNode {
  const { page } = useFrameLocation();
  const { go } = useFrameActions();
  const booking = useBooking();
  const catalog = useCatalog();
  const order = useOrder();
  if ((page.path === "service" || page.path === "checkout") && !booking.available) {
    return (
      <EmptyState
        title={catalog.length === 0 ? "暂无已上架的服务" : "请选择当前可预约的服务"}
        text="可在服务大厅查看上架的玩法和套餐。"
        action={<Button variant="primary" onClick={() => go("user/hall")}>返回服务大厅</Button>}
      />
    );
  }
  if ((page.path === "order" || page.path === "payment") && !order) {
    return (
      <EmptyState
        title="尚未选择可查看的订单"
        text="从订单列表进入，可以查看履约和付款记录。"
        action={<Button variant="primary" onClick={() => go("user/orders")}>查看订单</Button>}
      />
    );
  }
  return null;
}

const LOADING = { title: "正在读取服务数据", text: "即将准备好，请稍候…" };

function PageArea() {
  return <FramePageArea loading={LOADING} missing={useMissingChoice()} />;
}

/** The chat popup, which stays away from the message centre; it alone follows the route here. */
function Popup() {
  const { page } = useFrameLocation();
  return <InboxPopup view={page.path} threadTitle={defaultThreadTitle} />;
}

/** The shared frame laid out with the player's bars; a route change redraws only what shows the route. */
const PlayerLayout = memo(function PlayerLayout({ toast }: { toast: ToastMessage | null }) {
  const workspace = useWorkspaceRecord();
  const unreadChats = useChatThreads().total;
  const unread = unreadChats + unseenNotices(workspace);
  return (
    <FrameLayout
      tables={PLAYER_TABLES}
      sidebar={<Sidebar unreadChats={unreadChats} />}
      topBar={<TopBar unread={unread} />}
      area={<PageArea />}
      unread={unread}
      overlays={(pageRef) => <PlayerOverlays pageRef={pageRef} />}
      extras={<Popup />}
      toast={toast}
    />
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
