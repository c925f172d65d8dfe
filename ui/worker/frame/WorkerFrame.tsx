import { memo, useEffect, useRef, type ReactNode } from "react";
import { Button, EmptyState, Notice } from "../../foundation/components";
import { useDocumentTitle, useSiteSection } from "../../foundation/content";
import {
  FrameContext, FrameLocationContext, pageTitleWords, rowsOf, useFrameAccount, useFrameActions, useFrameLocation, useFrameStatus, useOrder,
  useWorkspaceRecord, ViewHost,
} from "../../foundation/frame";
import { BottomNav, MobileHeader } from "../../foundation/routing";
import type { WorkspaceViewProps } from "../../foundation/session";
import { Toast, useToast, type ToastMessage } from "../../foundation/toast";
import { usePeople, useWorkerModel, WorkerContext } from "./model";
import { QualificationProvider, useQualification } from "./qualification";
import { Sidebar } from "./Sidebar";
import { WORKER_TABLES, WORKSPACE_LABEL } from "./tables";
import { TopBar } from "./TopBar";
import { WorkerOverlays } from "./WorkerOverlays";
import "./frame.css";

function queryOf(query?: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(query ?? ""));
}

/** What the main column shows: the reconnect view, the missing-order view or the page's view. */
function PageArea({ brandName }: { brandName: string }) {
  const { ready, error } = useFrameStatus();
  const { page } = useFrameLocation();
  const { go, refresh } = useFrameActions();
  const order = useOrder();
  if (!ready) {
    return (
      <EmptyState
        title={error || "正在读取服务数据…"}
        text={`连接${brandName}服务`}
        action={error ? <Button variant="primary" onClick={() => void refresh()}>重新连接</Button> : undefined}
      />
    );
  }
  let body: ReactNode;
  if (page.path === "order" && !order) {
    body = (
      <EmptyState
        title="尚未选择可查看的订单"
        text="从订单列表进入，可以查看履约和付款记录。"
        action={<Button variant="primary" onClick={() => go("worker/orders")}>查看订单</Button>}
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

function avatarOf(people: readonly Record<string, unknown>[], accountId: string): string | undefined {
  const own = people.find((person) => String(person.id) === accountId);
  const src = own?.avatar || own?.image;
  return typeof src === "string" && src ? src : undefined;
}

/** Sidebar, top bar, the page of the route, its overlay and the toast; redraws on a route change. */
const WorkerLayout = memo(function WorkerLayout({ toast }: { toast: ToastMessage | null }) {
  const brand = useSiteSection("brand");
  const pageRef = useRef<HTMLDivElement | null>(null);
  const { page, params } = useFrameLocation();
  const { go } = useFrameActions();
  const account = useFrameAccount();
  const workspace = useWorkspaceRecord();
  const people = usePeople();
  useDocumentTitle(pageTitleWords(WORKER_TABLES, page.title));

  const hasSection = Boolean(params.section);
  useEffect(() => {
    if (!hasSection || page.path === "profile") window.scrollTo?.({ top: 0 });
    // Only a change of page scrolls, not a change of its query.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [page.path]);

  const unseen = rowsOf(workspace.notices).filter((notice) => !notice.seen).length;
  const shellGo = (path: string, query?: string) => go(path, queryOf(query));

  return (
    <div className="worker-frame">
      <div className="worker-frame__page" ref={pageRef}>
        <Sidebar />
        <div className="worker-frame__column">
          <MobileHeader workspace="worker" view={page.path} query={params} title={page.title} go={shellGo} unread={unseen} />
          <TopBar unseen={unseen} avatar={avatarOf(people, String(account.id))} />
          <main className="worker-frame__main" aria-label={WORKSPACE_LABEL} data-page={page.id} tabIndex={-1}>
            <PageArea brandName={brand.name} />
          </main>
          <footer className="worker-frame__footer">
            <span>{[brand.name, brand.footer].filter(Boolean).join(" · ")}</span>
            <span>{WORKSPACE_LABEL}</span>
          </footer>
          <BottomNav workspace="worker" view={page.path} query={params} go={shellGo} unread={unseen} />
        </div>
      </div>
      <WorkerOverlays pageRef={pageRef} />
      <Toast toast={toast} />
    </div>
  );
});

function WorkerPlatform({ account, logout }: WorkspaceViewProps) {
  const { toast, notify } = useToast();
  const qualification = useQualification();
  const { frame, worker } = useWorkerModel({ account, logout, notify, qualification });
  return (
    <FrameContext.Provider value={frame.value}>
      <FrameLocationContext.Provider value={frame.location}>
        <WorkerContext.Provider value={worker}>
          <WorkerLayout toast={toast} />
        </WorkerContext.Provider>
      </FrameLocationContext.Provider>
    </FrameContext.Provider>
  );
}

/** The worker workspace's entry view: the qualification, then the shared frame with the worker's tables. */
export function Platform(props: WorkspaceViewProps) {
  return (
    <QualificationProvider key={String(props.account.id)}>
      <WorkerPlatform {...props} />
    </QualificationProvider>
  );
}
