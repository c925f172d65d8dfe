import type { ReactNode } from "react";
import { Badge } from "./basics";

export interface OrderCardOrder {
  id: string;
  status?: string;
  source?: string;
  service?: string;
  time?: string;
  server?: string;
  amount?: number | string;
  requiredWorkers?: number;
  participants?: ReadonlyArray<{ status?: string }>;
  estimatedNetCents?: number | null;
}

export interface MobileOrderCardProps {
  order: OrderCardOrder;
  workspace: "user" | "worker";
  onOpen: () => void;
  actions?: ReactNode;
}

function yuan(value: unknown): string {
  const n = Number(value);
  return (Number.isFinite(n) ? n : 0).toFixed(2);
}

export function MobileOrderCard({ order, workspace, onOpen, actions }: MobileOrderCardProps) {
  const required = Number(order.requiredWorkers) > 0 ? Number(order.requiredWorkers) : 1;
  const arrived = (order.participants ?? []).filter((p) => p?.status === "accepted").length;
  const missing = required - arrived;
  const showNet = workspace === "worker" && order.estimatedNetCents !== undefined && order.estimatedNetCents !== null;
  return (
    <article className="ui-order-card">
      <header className="ui-order-card__head">
        <span className="ui-order-card__source">{order.source === "offline" ? "客服派单" : "在线订单"}</span>
        {order.status ? <Badge>{order.status}</Badge> : null}
      </header>
      <button type="button" className="ui-order-card__open" aria-label={`查看订单${order.id}`} onClick={onOpen}>
        <strong>{order.service}</strong>
        <span>{order.id}</span>
      </button>
      <p className="ui-order-card__meta">
        <span>{order.time}</span>
        <span>{`${required}人单 · 已到位${arrived}/${required}`}</span>
      </p>
      <p className="ui-order-card__meta">
        <span>{order.server}</span>
        {missing > 0 ? <span className="ui-order-card__missing">{`还缺${missing}位打手`}</span> : null}
      </p>
      <p className="ui-order-card__money">
        <span>订单总价</span>
        <strong>{`¥${yuan(order.amount)}`}</strong>
        {showNet ? <span className="ui-order-card__net">{`预计收益 ¥${yuan(Number(order.estimatedNetCents) / 100)}`}</span> : null}
      </p>
      {actions ? <div className="ui-order-card__actions">{actions}</div> : null}
    </article>
  );
}
