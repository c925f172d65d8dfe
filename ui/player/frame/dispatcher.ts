import { loadErrorText, raiseFeatureChange } from "../../foundation/feature-data";
import type { RouteParams } from "../../foundation/overlays";
import type { ToastKind } from "../../foundation/toast";
import { ORDER_ACTIONS } from "./tables";

export const NOT_CONNECTED = "此项尚未接入业务服务";

type Row = Record<string, unknown>;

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

/** A refusal made here, not by the service or the connection. */
class LocalRefusal extends Error {}

function orderIdOf(deps: DispatchDeps): string {
  const id = deps.params().order || (deps.order()?.id !== undefined ? String(deps.order()!.id) : "");
  if (!id) throw new LocalRefusal("请先从列表选择订单");
  return id;
}

/** Carries out a submitted overlay form. Failures show as an error toast; the overlay stays. */
export function makeApplyAction(deps: DispatchDeps) {
  return async function applyAction(id: string, values: Row): Promise<void> {
    try {
      if (id === "logout") {
        await deps.logout();
        return;
      }
      if (id === "payment-failed") {
        deps.open("payment");
        return;
      }
      if (ORDER_ACTIONS.has(id)) {
        const result = await deps.act(id, values, orderIdOf(deps));
        if (!result) return;
        if (id === "payment" && result.id !== undefined) deps.go("user/payment", { order: String(result.id) });
        else deps.close();
        deps.notify(`订单已更新 · ${String(result.status ?? "")}`);
        return;
      }
      if (id === "report-chat") {
        const params = deps.params();
        const order = deps.order();
        const target = params.target || (params.channel === "support" ? `support:${deps.accountId}` : order?.id !== undefined ? String(order.id) : "");
        const files = Array.isArray(values.files) ? values.files : [];
        const answer = (await deps.post("/api/requests", {
          kind: "会话举报",
          target,
          description: [values["举报原因"], values["说明"]].map((part) => String(part ?? "")).join(" · "),
          file: files[0] ?? null,
        })) as Row | null;
        raiseFeatureChange("requests");
        deps.close();
        deps.notify(`记录已提交 · ${String(answer?.id ?? "")}`);
        return;
      }
      if (id === "review") {
        await deps.post(`/api/reviews/${encodeURIComponent(orderIdOf(deps))}`, values);
        deps.close();
        deps.notify("评价已发布");
        deps.reload();
        return;
      }
      if (id === "edit-profile" || id === "game-profile" || id === "schedule") {
        await deps.savePref(id, values);
        deps.close();
        deps.notify("已保存");
        return;
      }
      if (id === "attachment" || id === "agreement" || id === "refund-detail") {
        deps.close();
        return;
      }
      throw new LocalRefusal(NOT_CONNECTED);
    } catch (error) {
      deps.notify(error instanceof LocalRefusal ? error.message : loadErrorText(error), "error");
      deps.reload();
    }
  };
}
