// Routes: which view, dialog and order the page shows, held in the location so that back,
// reload and links give the same screen. Two forms: "/user/hall/?q=x" and "#/user/hall?q=x".

export type Workspace = "user" | "worker";

export const NAVIGATE_EVENT = "orvex:navigate";

export const DEFAULT_VIEW: Record<Workspace, string> = { user: "hall", worker: "workbench" };

/** Views with a static page of their own, per workspace. */
export const WORKSPACE_VIEWS: Record<Workspace, readonly string[]> = {
  user: ["hall", "service", "checkout", "payment", "workers", "worker", "orders", "order", "chat", "aftersales", "favorites", "notifications", "profile", "benefits", "login", "play-menu", "application"],
  worker: ["workbench", "pool", "orders", "order", "chat", "profile", "income", "withdrawals", "ratings", "deposit", "notifications", "gifts"],
};

export const VIEW_TITLES: Record<Workspace, Readonly<Record<string, string>>> = {
  user: {
    hall: "服务大厅", service: "服务详情", checkout: "确认订单", payment: "支付结果", workers: "实力打手", worker: "打手主页",
    orders: "我的订单", order: "订单详情", chat: "订单沟通", aftersales: "售后中心", favorites: "收藏与评价",
    notifications: "消息中心", profile: "个人资料", benefits: "会员与优惠", login: "登录与注册", "play-menu": "玩法菜单",
    application: "打手入驻申请",
  },
  worker: {
    workbench: "工作台", pool: "接单大厅", orders: "我的订单", order: "订单工作台", chat: "订单沟通", profile: "服务资料",
    income: "收入明细", withdrawals: "提现记录", ratings: "评价与申诉", deposit: "保证金", notifications: "消息中心", gifts: "收到的礼物",
  },
};

/** The workspace whose page is loaded: worker pages live under "/worker/", every other path is the player page. */
export function pageWorkspace(location: Pick<Location, "pathname"> = window.location): Workspace {
  return location.pathname === "/worker" || location.pathname.startsWith("/worker/") ? "worker" : "user";
}

type RouteSource = Pick<Location, "pathname" | "search" | "hash">;

/** The route of a location, always in fragment form. */
export function routeOfLocation(location: RouteSource, workspace: Workspace = pageWorkspace(location)): string {
  if (location.hash.startsWith("#/")) return location.hash;
  let path = location.pathname.replace(/\/index\.html$/, "/");
  if (path.endsWith("/")) path = path.slice(0, -1);
  if (!path.startsWith(`/${workspace}/`)) path = `/${workspace}`;
  return `#${path}${location.search}`;
}

export function currentRoute(): string {
  return routeOfLocation(window.location);
}

/** Path and query of a route, without "#". */
export function splitRoute(route: string): { path: string; query: string } {
  const bare = route.startsWith("#") ? route.slice(1) : route;
  const mark = bare.indexOf("?");
  return mark < 0 ? { path: bare, query: "" } : { path: bare.slice(0, mark), query: bare.slice(mark + 1) };
}

function segments(path: string): string[] {
  return path.split("/").filter(Boolean);
}

/** The workspace (first path segment) of a route. */
export function routeWorkspace(route: string): string | undefined {
  return segments(splitRoute(route).path)[0];
}

export function currentParams(): Record<string, string> {
  const params: Record<string, string> = {};
  for (const [key, value] of new URLSearchParams(splitRoute(currentRoute()).query)) {
    if (!(key in params)) params[key] = value;
  }
  return params;
}

function inFragmentForm(): boolean {
  return window.location.hash.startsWith("#/");
}

/** Link to a view ("user/hall") in the form the page is using. */
export function routeHref(viewPath: string, query?: string): string {
  const tail = query ? `?${query}` : "";
  return inFragmentForm() ? `#/${viewPath}${tail}` : `/${viewPath}/${tail}`;
}

export interface ResolvedView {
  view: string;
  query: URLSearchParams;
}

/** The view a page shows for a route: only its own workspace's views, never `login`. */
export function resolveView(workspace: Workspace, route: string = currentRoute(), views: readonly string[] = WORKSPACE_VIEWS[workspace]): ResolvedView {
  const { path, query } = splitRoute(route);
  const [routeSpace, view] = segments(path);
  if (routeSpace !== workspace) return { view: DEFAULT_VIEW[workspace], query: new URLSearchParams() };
  const known = view !== undefined && view !== "login" && views.includes(view);
  return { view: known ? view : DEFAULT_VIEW[workspace], query: new URLSearchParams(query) };
}
