import { apiRequest } from "../api";
import { loadErrorText, raiseFeatureChange } from "../feature-data";
import type { RouteParams } from "../overlays";
import type { ToastKind } from "../toast";
import { rowsOf, type FrameActions, type FrameLocation, type Row } from "./context";
import { selectedOrder } from "./route";
import type { WorkspaceStore } from "../workspace-data";

export const NOT_CONNECTED = "此项尚未接入业务服务";
export const NO_ORDER = "请先从列表选择订单";

/** What a submitted overlay may do: the frame's operations, read fresh at the time of the call. */
export interface DispatchDeps {
  accountId: string;
  params: () => RouteParams;
  order: () => Row | null;
  logout: () => Promise<void> | void;
  open: (overlay: string, params?: RouteParams) => void;
  close: () => void;
  go: (target: string, params?: RouteParams) => void;
  notify: (text: string, kind?: ToastKind) => void;
  act: (action: string, body: Row, orderId: string) => Promise<Row | null>;
  savePref: (key: string, values: Row) => Promise<unknown>;
  post: (path: string, body: unknown) => Promise<unknown>;
  reload: () => void;
}

/** The frame's part of the dispatch operations; `location` is read at the time of each call. */
export function frameDispatchDeps(
  actions: Pick<FrameActions, "close" | "go" | "act">,
  store: WorkspaceStore,
  location: () => FrameLocation,
  own: Pick<DispatchDeps, "accountId" | "logout" | "notify" | "open" | "savePref">,
): DispatchDeps {
  return {
    ...own,
    params: () => location().params,
    order: () => {
      const { params, storedOrder } = location();
      return selectedOrder(rowsOf(store.snapshot().data.orders), params.order, storedOrder);
    },
    close: actions.close,
    go: actions.go,
    act: actions.act,
    post: (path, body) => apiRequest(path, { method: "POST", body }),
    reload: () => void store.load(),
  };
}

/** A refusal made here, not by the service or the connection. */
export class LocalRefusal extends Error {}

/** What one workspace's overlays mean; the rest of the dispatch is the same in both. */
export interface DispatchRules {
  /** Overlays that are order actions, and the action each sends. */
  orderActions: Readonly<Record<string, string>>;
  /** Where a done order action leads; without a move the overlay closes. */
  afterAct?: (id: string, result: Row, deps: DispatchDeps) => boolean;
  /** Overlays filed as a service request: the body each sends; `target` and `file` default to the route's target and the first file. */
  requests: Readonly<Record<string, (values: Row, target: string) => Row>>;
  /** Overlays saved as a preference record under their own id. */
  prefs: ReadonlySet<string>;
  /** Overlays that only show something: submitting closes them. */
  closers: ReadonlySet<string>;
  /** The workspace's own overlays; each handles its whole submit. */
  own?: Readonly<Record<string, (values: Row, orderId: () => string) => Promise<void> | void>>;
  /** Whether the route's `order` names the order before the selected one. */
  routeOrderFirst?: boolean;
  /** Shows a failure; by default an error toast and a fresh load. The overlay stays unless routed away. */
  routeFailure?: (id: string, error: unknown, message: string, deps: DispatchDeps) => Promise<void> | void;
}

/** The report of a conversation: reason and note (those given) as its description. */
export function reportBody(values: Row): Row {
  const description = [values["举报原因"], values["说明"]].map((part) => String(part ?? "").trim()).filter(Boolean).join(" · ");
  return { kind: "会话举报", description };
}

function requestTarget(deps: DispatchDeps): string {
  const params = deps.params();
  if (params.target) return params.target;
  if (params.channel === "support") return `support:${deps.accountId}`;
  const order = deps.order();
  return order?.id !== undefined ? String(order.id) : "";
}

/** Carries out a submitted overlay form with one workspace's rules. */
export function makeDispatcher(rules: DispatchRules, deps: DispatchDeps) {
  const orderIdOf = (): string => {
    const fromRoute = rules.routeOrderFirst ? deps.params().order : "";
    const order = fromRoute ? null : deps.order();
    const id = fromRoute || (order?.id !== undefined ? String(order.id) : "");
    if (!id) throw new LocalRefusal(NO_ORDER);
    return id;
  };

  return async function applyAction(id: string, values: Row): Promise<void> {
    try {
      if (id === "logout") {
        await deps.logout();
        return;
      }
      const own = rules.own?.[id];
      if (own) {
        await own(values, orderIdOf);
        return;
      }
      const action = rules.orderActions[id];
      if (action) {
        const result = await deps.act(action, values, orderIdOf());
        if (!result) return;
        if (!rules.afterAct?.(id, result, deps)) deps.close();
        deps.notify(`订单已更新 · ${String(result.status ?? "")}`);
        return;
      }
      const request = rules.requests[id];
      if (request) {
        const files = Array.isArray(values.files) ? values.files : [];
        const target = requestTarget(deps);
        const answer = (await deps.post("/api/requests", { target, file: files[0] ?? null, ...request(values, target) })) as Row | null;
        raiseFeatureChange("requests");
        deps.close();
        deps.notify(`记录已提交 · ${String(answer?.id ?? "")}`);
        return;
      }
      if (rules.prefs.has(id)) {
        await deps.savePref(id, values);
        deps.close();
        deps.notify("已保存");
        return;
      }
      if (rules.closers.has(id)) {
        deps.close();
        return;
      }
      throw new LocalRefusal(NOT_CONNECTED);
    } catch (error) {
      const message = error instanceof LocalRefusal ? error.message : loadErrorText(error);
      if (rules.routeFailure) {
        await rules.routeFailure(id, error, message, deps);
        return;
      }
      deps.notify(message, "error");
      deps.reload();
    }
  };
}
