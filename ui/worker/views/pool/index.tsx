import { useMemo } from "react";
import { Button, Notice, PageHeading, Stat, Stats, useMobileLayout } from "../../../foundation/components";
import { useOrders, useRecord } from "../../../foundation/frame";
import { usePeople, useWorkerActions } from "../../frame";
import { QualificationBanner } from "../workbench/Qualification";
import { OrderList, useActor } from "./OrderList";
import { hasOpenSeat, inCrew, isInvited } from "./rules";
import "./pool.css";

export const POOL_NOTICE = "大厅展示已付款且仍有空位的公开订单，以及客服已登记的线下单。未付款、仅定向派单和已满员的订单不公开；实名、保证金、服务资质与接单状态会在接单时再次核验。";

export default function Pool() {
  const orders = useOrders();
  const people = usePeople();
  const saved = useRecord("work-status");
  const { actor, accountId } = useActor();
  const { open } = useWorkerActions();
  const mobile = useMobileLayout();
  const figures = useMemo(() => {
    const seats = orders.filter((order) => hasOpenSeat(order, actor));
    return {
      seats: seats.length,
      takeable: seats.filter((order) => order.canAcceptOrder === true).length,
      mine: orders.filter((order) => inCrew(order, actor)).length,
      invited: orders.filter((order) => isInvited(order, actor)).length,
    };
  }, [orders, actor]);
  const me = people.find((person) => String(person.id) === accountId);
  const servers = Array.isArray(me?.publicServers) ? me.publicServers.map(String) : [];
  const savedStatus = saved && typeof saved === "object" && !Array.isArray(saved) ? (saved as Record<string, unknown>)["接单状态"] : undefined;
  const status = (typeof me?.status === "string" && me.status) || (typeof savedStatus === "string" && savedStatus) || "未设置";
  const statusButton = <Button onClick={() => open("work-status")}>{`接单状态：${status}`}</Button>;

  if (mobile) {
    return (
      <div className="pool">
        <PageHeading title="接单大厅" subtitle="选择适合的服务，确认后开始接单。" actions={statusButton} />
        <QualificationBanner />
        <p className="pool-mobile-figure"><span>当前可接</span><strong>{figures.takeable}</strong><span>单</span></p>
        <p>{`大厅共有 ${figures.seats} 笔待接订单`}<small> 单人、双人名额以订单为准</small></p>
        <details className="pool-rules">
          <summary>接单规则与资格说明</summary>
          <p>{POOL_NOTICE}</p>
        </details>
        <OrderList pool />
      </div>
    );
  }
  return (
    <div className="pool">
      <PageHeading eyebrow="TASK POOL / 可接订单" title="接单大厅" subtitle="选择适合你的订单，确认后开始服务。" actions={statusButton} />
      <QualificationBanner />
      <Stats>
        <Stat label="可浏览订单 / 当前可接" value={`${figures.seats} / ${figures.takeable}`} detail="资格未齐也可浏览，接单以服务端核验为准" icon="radar" />
        <Stat label="可服务区服" value={servers.length ? `${servers.length} 个` : "未设置"} detail={servers.length ? servers.join("、") : "可在个人资料中维护"} icon="grid" />
        <Stat label="我的订单" value={String(figures.mine)} detail="已参与的订单" icon="clipboardList" />
        <Stat label="待响应邀请" value={String(figures.invited)} detail="等待本人确认" icon="bell" />
      </Stats>
      <Notice tone="info">{POOL_NOTICE}</Notice>
      <OrderList pool />
    </div>
  );
}
