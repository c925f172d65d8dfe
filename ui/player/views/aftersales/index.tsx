import { useMemo } from "react";
import { Badge, badgeTone, Button, DataTable, Notice, PageHeading, Panel, Stat, Stats, type TableColumn } from "../../../foundation/components";
import { useFrameActions, useOrders, type Row } from "../../../foundation/frame";
import { afterSaleAmount, afterSaleFigures, afterSaleStatus, inAfterSales } from "../order/rules";
import "./aftersales.css";

/** 售后中心: every order with an after-sales request, a cancellation or a refund. */
export default function AfterSalesView() {
  const orders = useOrders();
  const { go, open, selectOrder } = useFrameActions();
  const rows = useMemo(() => orders.filter(inAfterSales), [orders]);
  const figures = useMemo(() => afterSaleFigures(rows), [rows]);
  const columns: readonly TableColumn<Row>[] = [
    { key: "id", label: "关联订单" },
    { key: "service", label: "服务项目" },
    { label: "退款金额", render: (order) => `¥ ${afterSaleAmount(order).toFixed(2)}` },
    { label: "状态", render: (order) => <Badge tone={badgeTone(afterSaleStatus(order))}>{afterSaleStatus(order)}</Badge> },
    {
      label: "操作",
      render: (order) => (
        <Button size="small" variant="secondary" onClick={() => {
          selectOrder(String(order.id));
          open("refund-detail", { order: String(order.id) });
        }}>查看进度</Button>
      ),
    },
  ];
  return (
    <>
      <PageHeading
        title="售后中心"
        subtitle="完整凭证与处理记录，让每一次问题都能追溯。"
        actions={<Button variant="primary" onClick={() => go("user/orders")}>选择订单发起售后</Button>}
      />
      <Stats>
        <Stat label="处理中" value={figures.active} detail="平台或渠道正在处理" icon="clock" />
        <Stat label="退款失败" value={figures.failed} detail="可联系客服继续核查" icon="alert" />
        <Stat label="已解决" value={figures.resolved} detail="已完成退款或仲裁办结" icon="check" />
        <Stat label="历史申请" value={figures.history} detail="累计售后记录" icon="orders" />
      </Stats>
      <Panel title="售后记录">
        <DataTable columns={columns} rows={rows as Row[]} search={false} caption="售后记录" />
      </Panel>
      <Notice tone="info" icon="shield">未接单订单取消后自动原路退款，无需后台审核；已接单订单按售后流程处理。渠道确认成功后才显示已退款，处理进度会自动更新。</Notice>
    </>
  );
}
