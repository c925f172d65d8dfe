import { loadErrorText, raiseFeatureChange } from "../../foundation/feature-data";
import type { RouteParams } from "../../foundation/overlays";
import type { ToastKind } from "../../foundation/toast";
import type { NextStep, Row } from "./qualification";
import { ORDER_ACTIONS } from "./tables";
import { requestBody } from "../views/profile/rules";

export const NOT_CONNECTED = "此项尚未接入业务服务";
export const NO_ORDER = "请先从列表选择订单";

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
  /** A fresh qualification check; null when it could not be read. */
  recheck: () => Promise<Row | null>;
  /** Opens the real-name verification. */
  openRealname: () => void;
  /** Carries out the next step computed from a state. */
  perform: (state: Row | null) => void;
  nextOf?: (state: Row | null) => NextStep;
}

/** A refusal made here, not by the service or the connection. */
class LocalRefusal extends Error {}

const REQUEST_DIALOGS = new Set(["qualification", "appeal", "report-chat"]);

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : undefined;
}

function orderIdOf(deps: DispatchDeps): string {
  const order = deps.order();
  const id = order?.id !== undefined ? String(order.id) : "";
  if (!id) throw new LocalRefusal(NO_ORDER);
  return id;
}

/** Carries out a submitted overlay form; failures are routed, the overlay stays unless routed away. */
export function makeApplyAction(deps: DispatchDeps) {
  async function routeFailure(id: string, error: unknown): Promise<void> {
    const message = error instanceof LocalRefusal ? error.message : loadErrorText(error);
    const status = statusOf(error);
    if (message.includes("保证金") || message.includes("押金")) {
      deps.notify(message, "error");
      deps.go("worker/deposit");
      void deps.recheck();
      deps.reload();
      return;
    }
    if (message.includes("实名")) {
      deps.close();
      deps.openRealname();
      deps.notify(message, "error");
      deps.reload();
      return;
    }
    if ((id === "accept-order" || id === "dispatch-response") && (status === 403 || status === 409)) {
      const fresh = await deps.recheck();
      if (fresh && fresh.canAcceptOrders === false) {
        deps.notify(message, "error");
        deps.perform(fresh);
        deps.reload();
        return;
      }
    }
    if (id === "accept-order" && (status === 403 || status === 404 || status === 409)) {
      deps.reload();
      deps.go("worker/pool", { overlay: "order-conflict" });
      return;
    }
    deps.notify(message, "error");
    deps.reload();
  }

  return async function applyAction(id: string, values: Row): Promise<void> {
    try {
      if (id === "logout") {
        await deps.logout();
        return;
      }
      if (id === "order-conflict") {
        deps.go("worker/pool");
        return;
      }
      const action = ORDER_ACTIONS[id];
      if (action) {
        const result = await deps.act(action, values, orderIdOf(deps));
        if (!result) return;
        if (id === "reject-dispatch") deps.go("worker/pool");
        else if (id === "accept-order" || id === "dispatch-response") deps.go("worker/order", { order: String(result.id) });
        else deps.close();
        deps.notify(`订单已更新 · ${String(result.status ?? "")}`);
        return;
      }
      if (REQUEST_DIALOGS.has(id)) {
        const params = deps.params();
        const order = deps.order();
        const target = params.target || (params.channel === "support" ? `support:${deps.accountId}` : order?.id !== undefined ? String(order.id) : "");
        const answer = (await deps.post("/api/requests", requestBody(id, values, target))) as Row | null;
        raiseFeatureChange("requests");
        deps.close();
        deps.notify(`记录已提交 · ${String(answer?.id ?? "")}`);
        return;
      }
      if (id === "work-status" || id === "availability") {
        await deps.savePref(id, values);
        deps.close();
        deps.notify("已保存");
        return;
      }
      if (id === "agreement" || id === "attachment" || id === "refund-detail") {
        deps.close();
        return;
      }
      throw new LocalRefusal(NOT_CONNECTED);
    } catch (error) {
      await routeFailure(id, error);
    }
  };
}
