import { useMemo, useState } from "react";
import { Badge, Button, DataTable, Field, MobileOrderCard, Select, Tabs, TextInput, useMobileLayout, type TableColumn } from "../../../foundation/components";
import { useFrameAccount, useFrameActions, useOrders, type Row } from "../../../foundation/frame";
import { useQualification, useWorkerActions } from "../../frame";
import {
  acceptedCount, ALL_SERVERS, ALL_TYPES, distinct, DURATIONS, extraFilterSet, hasOpenSeat, inCrew, incomeText, isInvited, isOpenStatus, matchesFilters,
  MY_ORDER_TABS, NO_FILTERS, POOL_TABS, quantityText, requiredCount, roster, serviceType, crewStatus, type PoolFilters,
} from "./rules";

const BLOCKED_FALLBACK = "接单资格暂无法核验，请刷新后重试。";

/** The actor as rosters name them: the account's display name. */
export function useActor(): { actor: string; accountId: string } {
  const account = useFrameAccount();
  return { actor: typeof account.name === "string" ? account.name : "", accountId: String(account.id) };
}

function CrewCell({ order }: { order: Row }) {
  const required = requiredCount(order);
  const crew = roster(order);
  const short = required - crew.length;
  return (
    <div className="pool-crew">
      <span>{`${required}人接单 · 已确认 ${acceptedCount(order)}/${required}`}</span>
      {crew.length === 0 ? <span>等待匹配打手</span> : crew.map((entry) => <span key={entry.name}>{`${entry.name} ${entry.status === "accepted" ? "已接受" : "待确认"}`}</span>)}
      {short > 0 ? <span className="pool-crew__short">{`还缺${short}人`}</span> : null}
    </div>
  );
}

function PoolAction({ order }: { order: Row }) {
  const q = useQualification();
  const { open, performNext } = useWorkerActions();
  const { go, selectOrder } = useFrameActions();
  const id = String(order.id);
  if (order.canAcceptOrder === true) {
    return <Button variant="primary" onClick={() => { selectOrder(id); open("accept-order", { order: id }); }}>立即接单</Button>;
  }
  const reason = typeof order.acceptanceBlockedReason === "string" && order.acceptanceBlockedReason ? order.acceptanceBlockedReason : BLOCKED_FALLBACK;
  return (
    <div className="pool-action">
      <Button variant="primary" disabled>立即接单</Button>
      <small>{reason}</small>
      {!q.ready ? (
        <Button size="small" disabled={q.busy} onClick={() => performNext()}>{q.next.label}</Button>
      ) : (
        <Button size="small" onClick={() => (/资质|服务类别/.test(reason) ? go("worker/profile") : open("work-status"))}>查看接单设置</Button>
      )}
    </div>
  );
}

function MineAction({ order, actor }: { order: Row; actor: string }) {
  const { go, selectOrder } = useFrameActions();
  const { open } = useWorkerActions();
  const id = String(order.id);
  return (
    <div className="pool-action">
      <Button size="small" onClick={() => { selectOrder(id); go("worker/order", { order: id }); }}>查看详情</Button>
      {isInvited(order, actor) ? <Button size="small" variant="primary" onClick={() => { selectOrder(id); open("dispatch-response", { order: id }); }}>处理派单</Button> : null}
      {crewStatus(order, actor) === "accepted" && isOpenStatus(order) ? <small>等待其他打手</small> : null}
    </div>
  );
}

function Filters({ orders, filters, onChange }: { orders: readonly Row[]; filters: PoolFilters; onChange: (next: PoolFilters) => void }) {
  const [more, setMore] = useState(false);
  const types = useMemo(() => [ALL_TYPES, ...distinct(orders.map(serviceType))], [orders]);
  const servers = useMemo(() => [ALL_SERVERS, ...distinct(orders.map((order) => String(order.server ?? "")))], [orders]);
  return (
    <div className="pool-filters">
      <Field label="服务类型"><Select options={types} value={filters.type} onChange={(type) => onChange({ ...filters, type })} /></Field>
      <Field label="服务区服"><Select options={servers} value={filters.server} onChange={(server) => onChange({ ...filters, server })} /></Field>
      <Button size="small" aria-expanded={more} onClick={() => setMore(!more)}>{`更多筛选${extraFilterSet(filters) ? " · 已设置" : ""}`}</Button>
      {more ? (
        <>
          <Field label="订单最低金额">
            <TextInput type="number" min={0} inputMode="decimal" value={filters.minAmount} onChange={(event) => onChange({ ...filters, minAmount: event.target.value })} />
          </Field>
          <Field label="单次服务时长"><Select options={DURATIONS} value={filters.duration} onChange={(duration) => onChange({ ...filters, duration })} /></Field>
        </>
      ) : null}
    </div>
  );
}

/** The order list: in pool mode the open seats with filters, otherwise the actor's own orders. */
export function OrderList({ pool }: { pool: boolean }) {
  const orders = useOrders();
  const { actor } = useActor();
  const mobile = useMobileLayout();
  const { go, selectOrder } = useFrameActions();
  const [filters, setFilters] = useState<PoolFilters>(NO_FILTERS);
  const [tab, setTab] = useState("全部");
  const members = useMemo(() => orders.filter((order) => (pool ? hasOpenSeat(order, actor) : inCrew(order, actor))), [orders, pool, actor]);
  const shown = useMemo(
    () => members.filter((order) => (!pool || matchesFilters(order, filters)) && (tab === "全部" || order.status === tab)),
    [members, pool, filters, tab],
  );
  // Kept while the mode and the actor stay, so that rows a filter leaves alone are not redrawn.
  const columns = useMemo<TableColumn<Row>[]>(() => [
    {
      label: "订单 / 服务",
      render: (order) => (
        <div className="pool-order">
          <strong>{String(order.service ?? "")}</strong>
          <span>{String(order.id)}</span>
          {order.source === "offline" ? <small>客服线下单 · 客服验收</small> : null}
        </div>
      ),
    },
    { label: "接单人数 / 打手", render: (order) => <CrewCell order={order} /> },
    { label: "客户 / 服务区", render: (order) => <div className="pool-order"><span>{String(order.user ?? "")}</span><span>{String(order.server ?? "")}</span></div> },
    { label: "个人预计收入", render: (order) => <div className="pool-order"><strong>{incomeText(order)}</strong><small>{`总价 ¥${Number(order.amount ?? 0).toFixed(2)}`}</small></div> },
    { label: "服务时间", render: (order) => <div className="pool-order"><span>{String(order.time ?? "").slice(5)}</span><span>{quantityText(order)}</span></div> },
    { label: "订单状态", render: (order) => <Badge>{String(order.status ?? "")}</Badge> },
    { label: "操作", render: (order) => (pool ? <PoolAction order={order} /> : <MineAction order={order} actor={actor} />) },
  ], [pool, actor]);
  const tabs = (pool ? POOL_TABS : MY_ORDER_TABS).map((value) => ({ value, label: value }));
  return (
    <DataTable
      rows={shown as Array<Row & { id?: string }>}
      columns={columns}
      caption={pool ? "可接订单" : "我的订单"}
      filters={
        <>
          {pool ? <Filters orders={members} filters={filters} onChange={setFilters} /> : null}
          <Tabs items={tabs} value={tab} onChange={setTab} label={pool ? "抢单状态" : "订单状态"} />
        </>
      }
      renderCard={mobile ? (order) => (
        <MobileOrderCard
          order={order as never}
          workspace="worker"
          onOpen={() => { selectOrder(String(order.id)); go("worker/order", { order: String(order.id) }); }}
          actions={pool ? <PoolAction order={order} /> : <MineAction order={order} actor={actor} />}
        />
      ) : undefined}
    />
  );
}
