import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { Button, EmptyState, Notice } from "../../components";
import { useDocumentTitle, useSiteSection } from "../../content";
import { BottomNav, MobileHeader } from "../../routing";
import { Toast, type ToastMessage } from "../../toast";
import { useFrameActions, useFrameLocation, useFrameStatus } from "../context";
import { pageTitleWords } from "../route";
import type { FrameTables } from "../tables";
import { usePrefetchViews, ViewHost } from "../ViewHost";
import { MobileHeaderHost, MobileHeaderSlot } from "./mobileHeader";
import "./frame.css";

function queryOf(query?: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(query ?? ""));
}

export interface FramePageAreaProps {
  /** What shows before the first load: title and line (by default the connection line). */
  loading: { title: string; text?: string };
  /** The view shown instead of the page when its choice is missing (no order, no service). */
  missing?: ReactNode;
}

/** What the main column shows: the reconnect view, the workspace's missing-choice view or the page's view. */
export function FramePageArea({ loading, missing }: FramePageAreaProps) {
  const brand = useSiteSection("brand");
  const { ready, error } = useFrameStatus();
  const { page } = useFrameLocation();
  const { refresh } = useFrameActions();
  if (!ready) {
    return error ? (
      <EmptyState title={error} text={`连接${brand.name}服务`} action={<Button variant="primary" onClick={() => void refresh()}>重新连接</Button>} />
    ) : (
      <EmptyState title={loading.title} text={loading.text ?? `连接${brand.name}服务`} />
    );
  }
  return (
    <>
      {error ? (
        <Notice tone="warning" icon="alert">
          <span>刷新失败，当前显示上次读取的数据。</span>
          <Button size="small" onClick={() => void refresh()}>重试</Button>
        </Notice>
      ) : null}
      {missing ?? <ViewHost page={page} />}
    </>
  );
}

/** Fetches the other pages' views once the workspace data is in, so a first visit needs no load. */
function ViewPrefetch({ tables }: { tables: FrameTables }) {
  usePrefetchViews(tables.pages, useFrameStatus().ready);
  return null;
}

export interface FrameLayoutProps {
  tables: FrameTables;
  sidebar: ReactNode;
  topBar: ReactNode;
  /** The main column's content (a `FramePageArea`). */
  area: ReactNode;
  /** Unread conversations plus unseen notices, for the mobile bars. */
  unread: number;
  overlays: (pageRef: RefObject<HTMLDivElement | null>) => ReactNode;
  /** Anything else over the page (the chat popup). */
  extras?: ReactNode;
  toast: ToastMessage | null;
}

/** Sidebar, top bar, the mobile bars, the page of the route, its overlay and the toast. */
export function FrameLayout({ tables, sidebar, topBar, area, unread, overlays, extras, toast }: FrameLayoutProps) {
  const brand = useSiteSection("brand");
  const pageRef = useRef<HTMLDivElement | null>(null);
  const { page, params } = useFrameLocation();
  const { go } = useFrameActions();
  useDocumentTitle(pageTitleWords(tables, page.title));

  const hasSection = Boolean(params.section);
  useEffect(() => {
    if (!hasSection || page.path === "profile") window.scrollTo?.({ top: 0 });
    // Only a change of page scrolls, not a change of its query.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [page.path]);

  const shellGo = (path: string, query?: string) => go(path, queryOf(query));
  const workspace = tables.workspace;

  return (
    <MobileHeaderHost>
      <div className="frame">
        <div className="frame__page" ref={pageRef}>
          {sidebar}
          <div className="frame__column">
            <MobileHeaderSlot>
              <MobileHeader workspace={workspace} view={page.path} query={params} title={page.title} go={shellGo} unread={unread} />
            </MobileHeaderSlot>
            {topBar}
            <main className="frame__main" aria-label={tables.label} data-page={page.id} tabIndex={-1}>
              {area}
            </main>
            <footer className="frame__footer">
              <span>{[brand.name, brand.footer].filter(Boolean).join(" · ")}</span>
              <span>{tables.label}</span>
            </footer>
            <BottomNav workspace={workspace} view={page.path} query={params} go={shellGo} unread={unread} />
          </div>
        </div>
        {overlays(pageRef)}
        {extras}
        <Toast toast={toast} />
        <ViewPrefetch tables={tables} />
      </div>
    </MobileHeaderHost>
  );
}
