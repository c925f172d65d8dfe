import { memo, type ReactNode } from "react";
import { Button, EmptyState } from "../../foundation/components";
import {
  FrameContext, FrameLayout, FrameLocationContext, FramePageArea, rowsOf, useFrameAccount, useFrameActions, useFrameLocation, useOrder,
  useWorkspaceRecord,
} from "../../foundation/frame";
import type { WorkspaceViewProps } from "../../foundation/session";
import { useToast, type ToastMessage } from "../../foundation/toast";
import { usePeople, useWorkerModel, WorkerContext } from "./model";
import { QualificationProvider, useQualification } from "./qualification";
import { Sidebar } from "./Sidebar";
import { WORKER_TABLES } from "./tables";
import { TopBar } from "./TopBar";
import { WorkerOverlays } from "./WorkerOverlays";
import "./frame.css";

const LOADING = { title: "正在读取服务数据…" };

/** The view shown instead of the order page when no order is chosen, or nothing. */
function useMissingOrder(): ReactNode {
  const { page } = useFrameLocation();
  const { go } = useFrameActions();
  const order = useOrder();
  if (page.path !== "order" || order) return null;
  return (
    <EmptyState
      title="尚未选择可查看的订单"
      text="从订单列表进入，可以查看履约和付款记录。"
      action={<Button variant="primary" onClick={() => go("worker/orders")}>查看订单</Button>}
    />
  );
}

function PageArea() {
  return <FramePageArea loading={LOADING} missing={useMissingOrder()} />;
}

function avatarOf(people: readonly Record<string, unknown>[], accountId: string): string | undefined {
  const own = people.find((person) => String(person.id) === accountId);
  const src = own?.avatar || own?.image;
  return typeof src === "string" && src ? src : undefined;
}

/** The shared frame laid out with the worker's bars; a route change redraws only what shows the route. */
const WorkerLayout = memo(function WorkerLayout({ toast }: { toast: ToastMessage | null }) {
  const account = useFrameAccount();
  const workspace = useWorkspaceRecord();
  const people = usePeople();
  const unseen = rowsOf(workspace.notices).filter((notice) => !notice.seen).length;
  return (
    <FrameLayout
      tables={WORKER_TABLES}
      sidebar={<Sidebar />}
      topBar={<TopBar unseen={unseen} avatar={avatarOf(people, String(account.id))} />}
      area={<PageArea />}
      unread={unseen}
      overlays={(pageRef) => <WorkerOverlays pageRef={pageRef} />}
      toast={toast}
    />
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
