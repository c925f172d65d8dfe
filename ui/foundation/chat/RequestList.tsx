import { useEffect, useState } from "react";
import { fetchFileUrl } from "../api";
import { Button, DataTable, Notice, Panel } from "../components";
import { useFeatureData } from "../feature-data";
import { useFrameAccount, useFrameActions, type Row } from "../frame";

export const REQUESTS_POLL_MS = 12_000;

function readRequests(answer: unknown): Row[] {
  if (!Array.isArray(answer)) throw new Error("工单数据格式不正确");
  return answer.filter((row): row is Row => Boolean(row) && typeof row === "object");
}

/** A request's attachment, fetched with the session and shown as an image once it arrives. */
export function RequestFile({ id, className, alt, failureText }: { id: string; className: string; alt: string; failureText: string }) {
  const { notify } = useFrameActions();
  const [url, setUrl] = useState("");
  useEffect(() => {
    const controller = new AbortController();
    let made = "";
    fetchFileUrl(`/api/requests/${encodeURIComponent(id)}/file`, controller.signal).then(
      (value) => {
        // An answer that lands after the record closed is released at once.
        if (controller.signal.aborted) {
          URL.revokeObjectURL(value);
          return;
        }
        made = value;
        setUrl(value);
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) notify(failure instanceof Error ? failure.message : failureText, "error");
      },
    );
    return () => {
      controller.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [id, notify, failureText]);
  return url ? <img className={className} src={url} alt={alt} /> : null;
}

/** The account's support tickets ("客服工单") with the platform's replies. */
export function RequestList({ role }: { role: string }) {
  const account = useFrameAccount();
  const requests = useFeatureData<Row[]>({
    role, accountId: account.id as string | number, path: "/api/requests", initial: [], feature: "requests", intervalMs: REQUESTS_POLL_MS, read: readRequests,
  });
  const [open, setOpen] = useState<string>("");
  const tickets = requests.data.filter((row) => row.kind === "客服工单");
  const shown = tickets.find((row) => String(row.id) === open);
  return (
    <Panel title="客服工单">
      {requests.error ? <Notice tone="warning" icon="alert">{requests.error}</Notice> : null}
      <DataTable
        search={false}
        caption="客服工单"
        rows={tickets.map((row) => ({ ...row, id: String(row.id) }))}
        columns={[
          { key: "kind", label: "类型" },
          { key: "name", label: "提交人" },
          { key: "status", label: "状态" },
          { key: "reply", label: "处理意见" },
          { label: "操作", render: (row) => <Button size="small" onClick={() => setOpen(String(row.id))}>查看记录</Button> },
        ]}
      />
      {shown ? (
        <section className="chat-request" aria-label="工单记录">
          <strong>{`${String(shown.kind)} · ${String(shown.id)}`}</strong>
          <p>{String(shown.description ?? "")}</p>
          {shown.reply ? <p>{`${String(shown.assignee ?? "")} · ${String(shown.reply)}`}</p> : null}
          {shown.file_name ? <RequestFile id={String(shown.id)} className="chat-request__image" alt="工单附件" failureText="图片暂时无法读取" /> : null}
          <Button size="small" onClick={() => setOpen("")}>收起</Button>
        </section>
      ) : null}
    </Panel>
  );
}
