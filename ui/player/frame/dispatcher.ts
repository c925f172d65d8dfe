import { makeDispatcher, reportBody, type DispatchDeps, type DispatchRules } from "../../foundation/frame";
import { ORDER_ACTIONS } from "./tables";

export type { DispatchDeps } from "../../foundation/frame";

/** Carries out a submitted overlay form. Failures show as an error toast; the overlay stays. */
export function makeApplyAction(deps: DispatchDeps) {
  const rules: DispatchRules = {
    // The player's order overlays are named after the action they send.
    orderActions: Object.fromEntries([...ORDER_ACTIONS].map((id) => [id, id])),
    afterAct: (id, result) => {
      if (id !== "payment" || result.id === undefined) return false;
      deps.go("user/payment", { order: String(result.id) });
      return true;
    },
    requests: { "report-chat": reportBody },
    prefs: new Set(["edit-profile", "game-profile", "schedule"]),
    closers: new Set(["attachment", "agreement", "refund-detail"]),
    own: {
      "payment-failed": () => deps.open("payment"),
      review: async (values, orderId) => {
        await deps.post(`/api/reviews/${encodeURIComponent(orderId())}`, values);
        deps.close();
        deps.notify("评价已发布");
        deps.reload();
      },
    },
    routeOrderFirst: true,
  };
  return makeDispatcher(rules, deps);
}
