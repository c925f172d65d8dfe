import { makeDispatcher, reportBody, type DispatchDeps as FrameDispatchDeps, type DispatchRules, type Row } from "../../foundation/frame";
import type { NextStep } from "./qualification";
import { ORDER_ACTIONS } from "./tables";
import { requestBody } from "../views/profile/rules";

export interface DispatchDeps extends FrameDispatchDeps {
  /** A fresh qualification check; null when it could not be read. */
  recheck: () => Promise<Row | null>;
  /** Opens the real-name verification. */
  openRealname: () => void;
  /** Carries out the next step computed from a state. */
  perform: (state: Row | null) => void;
  nextOf?: (state: Row | null) => NextStep;
}

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : undefined;
}


/** Carries out a submitted overlay form; failures are routed, the overlay stays unless routed away. */
export function makeApplyAction(deps: DispatchDeps) {
  // Deposit and real-name refusals lead to where they are settled; a lost race for an order to the pool.
  async function routeFailure(id: string, error: unknown, message: string): Promise<void> {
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

  const rules: DispatchRules = {
    orderActions: ORDER_ACTIONS,
    afterAct: (id, result) => {
      if (id === "reject-dispatch") deps.go("worker/pool");
      else if (id === "accept-order" || id === "dispatch-response") deps.go("worker/order", { order: String(result.id) });
      else return false;
      return true;
    },
    requests: {
      qualification: (values, target) => requestBody("qualification", values, target),
      appeal: (values, target) => requestBody("appeal", values, target),
      "report-chat": reportBody,
    },
    prefs: new Set(["work-status", "availability"]),
    closers: new Set(["agreement", "attachment", "refund-detail"]),
    own: { "order-conflict": () => deps.go("worker/pool") },
    routeFailure,
  };
  return makeDispatcher(rules, deps);
}
