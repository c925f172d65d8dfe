import "./navigation.css";

export {
  currentRoute, currentParams, routeHref, resolveView, pageWorkspace, routeWorkspace, splitRoute,
  DEFAULT_VIEW, WORKSPACE_VIEWS, VIEW_TITLES, NAVIGATE_EVENT,
  type Workspace, type ResolvedView,
} from "./routes";
export { navigate, onRouteChange, useCurrentRoute, interceptLink, historyRecord, backDistance, pageKey, readRecord, type NavigationRecord, type HistoryState } from "./history";
export { headerInfo, backToParent, fixedParent, type HeaderInfo, type Go } from "./header";
export { MobileHeader, type MobileHeaderProps } from "./MobileHeader";
export { BottomNav, type BottomNavProps } from "./BottomNav";
export { useVisualViewportValues } from "./viewport";
