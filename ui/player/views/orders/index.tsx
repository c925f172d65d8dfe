import { useMemo, useState } from "react";
import { Badge, badgeTone, Button, DataTable, MobileOrderCard, PageHeading, Panel, Tabs, type OrderCardOrder, type TableColumn } from "../../../foundation/components";
import { useFrameActions, useOrders, type Row } from "../../../foundation/frame";
import { ORDER_STATUSES, rosterLines, serviceTime } from "../order/rules";
import "../order/order.css";

const FILTERS = [{ value: "全部", label: "全部" }, ...ORDER_STATUSES.map((status) => ({ value: status, label: status }))];

/** 我的订单: every order of the player, filtered by status, searchable, seven to a page. */
export default function OrdersView() {
  const orders = useOrders();
  const { go, open, selectOrder } = useFrameActions();
  const [filter, setFilter] = useState("全部");
  const rows = useMemo(
    () => (filter === "全部" ? orders : orders.filter((order) => order.status === filter))
      .map((order) => ({ ...order, search: [order.id, order.service, order.user, order.server, order.status, order.worker] })),
    [orders, filter],
  );
  const details = (order: Row) => {
    selectOrder(String(order.id));
    go("user/order", { order: String(order.id) });
  };
  const pay = (order: Row) => {
    selectOrder(String(order.id));
    open("payment", { order: String(order.id) });
  };
  const actions = (order: Row) => (
    <>
      <Button size="small" variant="secondary" onClick={() => details(order)} aria-label={`查看详情 ${String(order.id)}`}>查看详情</Button>
      {order.status === "待付款" ? <Button size="small" variant="primary" onClick={() => pay(order)} aria-label={`去支付 ${String(order.id)}`}>去支付</Button> : null}
    </>
  );
  const columns: readonly TableColumn<Row>[] = [
    { label: "订单 / 服务", render: (order) => <span className="orders-roster"><strong>{String(order.service ?? "")}</strong><small>{String(order.id)}</small></span> },
    { label: "接单人数 / 打手", render: (order) => <span className="orders-roster">{rosterLines(order).map((line, index) => <span key={index}>{line}</span>)}</span> },
    { label: "客户 / 服务区", render: (order) => <span className="orders-roster"><span>{String(order.user ?? "")}</span><small>{String(order.server ?? "")}</small></span> },
    { label: "订单金额", render: (order) => `¥ ${Number(order.amount ?? 0).toFixed(2)}` },
    { label: "服务时间", render: (order) => serviceTime(order) },
    { label: "订单状态", render: (order) => <Badge tone={badgeTone(String(order.status ?? ""))}>{String(order.status ?? "")}</Badge> },
    { label: "操作", render: actions },
  ];
  return (
    <>
      <PageHeading title="我的订单" subtitle="每一笔服务，进度清晰可见" />
      <Panel>
        <DataTable
          key={filter}
          columns={columns}
          rows={rows}
          caption="我的订单"
          searchPlaceholder="搜索订单编号、服务或打手"
          filters={<Tabs label="订单状态" items={FILTERS} value={filter} onChange={setFilter} />}
          renderCard={(order) => (
            <MobileOrderCard order={order as unknown as OrderCardOrder} workspace="user" onOpen={() => details(order)} actions={actions(order)} />
          )}
        />
      </Panel>
    </>
  );
}
