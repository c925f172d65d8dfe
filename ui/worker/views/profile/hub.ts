import { myStatus } from "../workbench/rules";

type Row = Record<string, unknown>;
const HUB_ORDER = ["服务中", "待补充凭证", "已接单", "待验收"];

/** The order the hub's "当前订单" opens: my accepted orders by the hub's status order. */
export function hubCurrentOrder(orders: readonly Row[], actor: string): Row | null {
  const accepted = orders.filter((order) => myStatus(order, actor) === "accepted");
  for (const status of HUB_ORDER) {
    const found = accepted.find((order) => order.status === status);
    if (found) return found;
  }
  return null;
}
