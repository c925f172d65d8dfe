// Front door of the workspace frame shared by both workspaces: each brings its own tables.
export type { PageDef, FrameTables, ViewModule } from "./tables";
export { resolvePage, selectedOrder, goDecision, openDecision, shownOverlay, pageTitleWords, FOREIGN_TARGET } from "./route";
export type { FrameRoute, GoDecision } from "./route";
export {
  FrameContext, FrameLocationContext, useFrameActions, useFrameAccount, useFrameLocation, useFrameStatus, useFrameData,
  useOrders, useOrder, useWorkspaceRecord, useRecord, usePart, rowsOf,
} from "./context";
export type { FrameActions, FrameLocation, FrameValue, Row } from "./context";
export { useFrameModel, selectedOrderKey } from "./useFrameModel";
export { readStored, writeStored } from "./storage";
export type { FrameModel } from "./useFrameModel";
export { FrameOverlays } from "./FrameOverlays";
export type { FrameOverlaysProps } from "./FrameOverlays";
export { ViewHost, LazyView, VIEW_FAILED, VIEW_LOADING } from "./ViewHost";
export { useWrite } from "./useWrite";
export type { Write, WriteSpec } from "./useWrite";
export { FormShell } from "./FormShell";
export type { FieldErrors, FormShellProps } from "./FormShell";
export { makeDispatcher, frameDispatchDeps, reportBody, LocalRefusal, NOT_CONNECTED, NO_ORDER } from "./dispatcher";
export type { DispatchDeps, DispatchRules } from "./dispatcher";
export { FrameLayout, FramePageArea } from "./layout/FrameLayout";
export type { FrameLayoutProps, FramePageAreaProps } from "./layout/FrameLayout";
export { FrameSidebar, follow } from "./layout/FrameSidebar";
export type { FrameSidebarProps, NavGroup, NavLink } from "./layout/FrameSidebar";
export { FrameTopBar } from "./layout/FrameTopBar";
export type { FrameTopBarProps } from "./layout/FrameTopBar";
export { OwnMobileHeader } from "./layout/mobileHeader";
