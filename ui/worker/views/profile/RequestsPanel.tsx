import { useState, type ReactNode } from "react";
import { Badge, badgeTone, Button, DataTable, Notice, Panel } from "../../../foundation/components";
import { RequestFile } from "../../../foundation/chat/RequestList";
import { useRequests, type Row } from "./rules";

/** The worker's requests of one kind ("工单与审核" without one), each record opened below the table. */
export function RequestsPanel({ kind, action }: { kind?: string; action?: ReactNode }) {
  const requests = useRequests();
  const [open, setOpen] = useState("");
  const rows = requests.data.filter((row) => !kind || row.kind === kind).map((row): Row => ({ ...row, id: String(row.id ?? "") }));
  const shown = rows.find((row) => row.id === open);
  const title = kind || "工单与审核";
  return (
    <Panel title={title} extra={action}>
      {requests.error ? <Notice tone="warning" icon="alert">{requests.error}</Notice> : null}
      <DataTable
        search={false}
        caption={title}
        rows={rows}
        columns={[
          { key: "kind", label: "类型" },
          { key: "name", label: "提交人" },
          { label: "状态", render: (row) => <Badge tone={badgeTone(String(row.status ?? ""))}>{String(row.status ?? "")}</Badge> },
          { label: "处理意见", render: (row) => String(row.reply || "—") },
          { label: "操作", render: (row) => <Button size="small" onClick={() => setOpen(String(row.id))}>查看记录</Button> },
        ]}
      />
      {shown ? (
        <section className="wprofile-request" aria-label={`${title}记录`}>
          <strong>{`${String(shown.kind ?? "")} · ${String(shown.id)}`}</strong>
          <p>{String(shown.description ?? "")}</p>
          {shown.reply ? <p>{[shown.assignee, shown.reply].filter(Boolean).map(String).join(" · ")}</p> : null}
          {shown.file_name ? <RequestFile id={String(shown.id)} className="wprofile-request__image" alt="记录附件" failureText="附件暂时无法读取" /> : null}
          <Button size="small" onClick={() => setOpen("")}>收起</Button>
        </section>
      ) : null}
    </Panel>
  );
}
