import { backDistance } from "./history";
import { currentRoute, VIEW_TITLES, type Workspace } from "./routes";

export type Go = (viewPath: string, query?: string) => void;

const PRIMARY_VIEWS: Record<Workspace, readonly string[]> = {
  user: ["hall", "orders", "notifications", "profile"],
  worker: ["workbench", "pool", "orders", "notifications", "profile"],
};

function param(query: URLSearchParams | Record<string, string | undefined>, key: string): string {
  return (query instanceof URLSearchParams ? query.get(key) : query[key]) ?? "";
}

export interface HeaderInfo {
  primary: boolean;
  directory: boolean;
  title: string;
  home: boolean;
}

export function headerInfo(workspace: Workspace, view: string, query: URLSearchParams | Record<string, string | undefined>, title?: string): HeaderInfo {
  const directory = workspace === "user" && view === "hall" && (param(query, "view") === "services" || param(query, "q") !== "");
  const details = view === "profile" && param(query, "section") === "details";
  const primary = PRIMARY_VIEWS[workspace].includes(view) && !details;
  let shown: string;
  if (view === "profile" && !details) shown = "我的";
  else if (directory) shown = "服务大厅";
  else if (workspace === "user" && view === "hall") shown = "首页";
  else shown = title ?? VIEW_TITLES[workspace][view] ?? "";
  return { primary, directory, title: shown, home: workspace === "user" && view === "hall" && !directory };
}

/** Where the back button leads when the history holds no parent. */
export function fixedParent(workspace: Workspace, view: string): { path: string; query?: string } {
  if (workspace === "worker") return { path: view === "order" ? "worker/orders" : "worker/profile" };
  if (["checkout", "service", "workers", "worker"].includes(view)) return { path: "user/hall", query: "view=services" };
  if (view === "order" || view === "payment") return { path: "user/orders" };
  return { path: "user/profile" };
}

export function backToParent(workspace: Workspace, view: string, go: Go): void {
  const distance = backDistance(workspace, currentRoute(), window.history.state, window.history.length);
  if (distance) {
    window.history.go(-distance);
    return;
  }
  const parent = fixedParent(workspace, view);
  go(parent.path, parent.query);
}
