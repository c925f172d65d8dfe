// "客户评价": recent review figures, received reviews, the fulfilment record and the discipline
// record, with appeals and their requests.
import { useMemo } from "react";
import { Button, DataTable, formatTime, PageHeading, Panel, Stat, Stats } from "../../../foundation/components";
import { usePart, useFrameAccount, useFrameActions } from "../../../foundation/frame";
import { RequestsPanel } from "../profile/RequestsPanel";
import { useRequests } from "../profile/rules";
import { appealCounts, completionText, ratingSummary, type Row } from "./rules";
import "../profile/profile.css";

const rowsOf = (value: unknown): Row[] =>
  Array.isArray(value) ? value.filter((entry): entry is Row => typeof entry === "object" && entry !== null && !Array.isArray(entry)) : [];
const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);
const readWorkspace = (value: unknown): Row => asRow(value) ?? {};

export default function Ratings() {
  const account = useFrameAccount();
  const { open } = useFrameActions();
  const workspace = usePart("workspace", readWorkspace);
  const requests = useRequests();
  const reviews = useMemo(() => rowsOf(workspace.reviews), [workspace.reviews]);
  const performance = asRow(workspace.performance) ?? {};
  const records = rowsOf(performance.records);
  const discipline = rowsOf(workspace.discipline);
  const summary = ratingSummary(reviews, Date.now());
  const counts = requests.ready && !requests.error ? appealCounts(requests.data, String(account.id)) : null;
  const appeal = (target: string) => open("appeal", { target });

  return (
    <div className="wprofile">
      <PageHeading title="客户评价" subtitle="查看订单评价、完单率和履约记录" />
      <Stats>
        <Stat label="综合评分" value={summary.score} detail={summary.scoreDetail} icon="star" accent />
        <Stat label="好评率" value={summary.goodRate} detail={summary.goodRateDetail} icon="chart" />
        <Stat label="申诉中" value={counts ? String(counts.open) : "—"} detail="待处理及处理中的本人申诉" icon="alert" />
        <Stat label="已处理申诉" value={counts ? String(counts.handled) : "—"} detail="已办结的评价和处罚申诉" icon="check" />
      </Stats>
      <Panel title="收到的评价">
        <DataTable
          search={false}
          caption="收到的评价"
          rows={reviews.map((review): Row => ({ ...review, id: String(review.order_id ?? "") }))}
          columns={[
            { key: "order_id", label: "订单" },
            { label: "评分", render: (row) => `${String(row.score ?? "")} 星` },
            { label: "内容", render: (row) => (row.hidden === true ? `${String(row.comment || "—")}（${String(row.appeal ?? "已隐藏")}）` : String(row.comment || "—")) },
            { label: "时间", render: (row) => formatTime(row.time) },
            { label: "操作", render: (row) => <Button size="small" onClick={() => appeal(String(row.order_id ?? ""))} aria-label={`申诉订单 ${String(row.order_id ?? "")} 的评价`}>申诉</Button> },
          ]}
        />
      </Panel>
      <Panel title="履约记录">
        <p>{completionText(performance.completed, performance.closed)}</p>
        <p className="wprofile-muted">按本人已结束的普通接单记录统计。退出、换人、取消及退款计入已结束次数；免费售后补服务仅列履约记录。</p>
        <DataTable
          search={false}
          caption="履约记录"
          rows={records.map((record, index): Row => ({ ...record, id: `${String(record.orderId ?? "")}:${index}` }))}
          columns={[
            { key: "orderId", label: "订单" },
            { label: "服务", render: (row) => `${String(row.service ?? "")}${row.warranty === true ? " · 售后补服务" : ""}` },
            { label: "接单时间", render: (row) => formatTime(row.acceptedAt) },
            { label: "结束时间", render: (row) => formatTime(row.endedAt) },
            { key: "outcome", label: "履约结果" },
          ]}
        />
      </Panel>
      <Panel title="违规处理记录">
        <DataTable
          search={false}
          caption="违规处理记录"
          rows={discipline.map((entry): Row => ({ ...entry, id: String(entry.id ?? "") }))}
          columns={[
            { key: "title", label: "处理事项" },
            { key: "result", label: "结果" },
            { key: "reason", label: "处理依据" },
            { label: "记录时间", render: (row) => formatTime(row.at) },
            {
              label: "操作",
              render: (row) => (row.appealable === true
                ? <Button size="small" onClick={() => appeal(String(row.id))} aria-label={`申诉处罚 ${String(row.id)}`}>申诉处罚</Button>
                : "—"),
            },
          ]}
        />
      </Panel>
      <RequestsPanel kind="评价申诉" />
      <RequestsPanel kind="处罚申诉" />
    </div>
  );
}
