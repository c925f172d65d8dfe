// Site notices shared by both message centres: the typed list and the detail dialog body.
import { useEffect, useState } from "react";
import { apiRequest, fetchFileUrl, UnconfirmedAnswer } from "../api";
import { Badge, Button, DataTable, formatTime, Icon, Notice, Panel, Tabs } from "../components";
import { raiseFeatureChange, useFeatureData } from "../feature-data";
import { FormShell, rowsOf, useFrameAccount, useFrameActions, useFrameLocation, useWorkspaceRecord, useWrite, type Row } from "../frame";
import { IMAGE_FAILED } from "./rules";

export const NOTICE_TYPES = ["全部消息", "订单通知", "资金通知", "站内通知", "平台公告", "帮助中心"] as const;
export const PUBLICATION_POLL_MS = 18_000;

export function noticeIcon(position: unknown): string {
  return position === "资金通知" ? "wallet" : position === "订单通知" ? "orders" : "bell";
}

export function useNotices(): Row[] {
  return rowsOf(useWorkspaceRecord().notices);
}

export function unseenCount(notices: readonly Row[]): number {
  return notices.filter((notice) => notice.seen !== true).length;
}

function NoticeCard({ notice, onOpen }: { notice: Row; onOpen: () => void }) {
  const seen = notice.seen === true;
  return (
    <button type="button" className="notice-card" aria-label={`查看消息：${String(notice.title ?? "")}`} onClick={onOpen}>
      <span className="notice-card__icon">
        <Icon name={noticeIcon(notice.position)} size={18} />
        {seen ? null : <span className="notice-card__dot" />}
      </span>
      <span className="notice-card__text">
        <strong>{String(notice.title ?? "")}</strong>
        <small>{String(notice.body ?? "")}</small>
        <small>{[String(notice.position ?? ""), formatTime(notice.time), seen ? "已读" : "未读"].join(" · ")}</small>
      </span>
    </button>
  );
}

/** Panel "站内通知": type filter, table (cards in the compact layout), each opening the detail. */
export function NoticePanel() {
  const notices = useNotices();
  const { open } = useFrameActions();
  const [type, setType] = useState<string>(NOTICE_TYPES[0]);
  const rows: Row[] = notices.filter((notice) => type === NOTICE_TYPES[0] || notice.position === type).map((notice) => ({ ...notice, id: String(notice.id) }));
  const show = (notice: Row) => open("notification", { notice: String(notice.id) });
  return (
    <Panel title="站内通知">
      <Tabs label="消息类型" items={NOTICE_TYPES.map((value) => ({ value, label: value }))} value={type} onChange={setType} />
      <DataTable
        search={false}
        caption="站内通知"
        rows={rows}
        renderCard={(notice) => <NoticeCard notice={notice} onOpen={() => show(notice)} />}
        columns={[
          { label: "标题", render: (notice) => <NoticeCard notice={notice} onOpen={() => show(notice)} /> },
          { key: "position", label: "类型" },
          { label: "时间", render: (notice) => formatTime(notice.time) },
          { label: "状态", render: (notice) => <Badge>{notice.seen === true ? "已读" : "未读"}</Badge> },
          { label: "操作", render: (notice) => <Button size="small" onClick={() => show(notice)}>查看</Button> },
        ]}
      />
    </Panel>
  );
}

/** The header action that marks every notice read; `done` is the toast text. */
export function MarkAllRead({ label, done }: { label: string; done: string }) {
  const notices = useNotices();
  const { notify } = useFrameActions();
  const write = useWrite<null, true>({
    key: () => `publications:mark-all-read:${notices.map((notice) => String(notice.id)).join(",")}`,
    send: () => apiRequest("/api/publications/mark-all-read", { method: "POST" }),
    check: () => true,
    reload: "workspace",
  });
  const run = async () => {
    const result = await write.run(null);
    if (result) notify(done);
  };
  useEffect(() => {
    if (write.error) notify(write.error, "error");
  }, [write.error, notify]);
  return <Button variant="primary" disabled={write.pending || unseenCount(notices) === 0} onClick={() => void run()}>{label}</Button>;
}

function Cover({ id, title }: { id: string; title: string }) {
  const [state, setState] = useState<{ url: string; failed: boolean }>({ url: "", failed: false });
  useEffect(() => {
    const controller = new AbortController();
    let made = "";
    fetchFileUrl(`/api/publications/${encodeURIComponent(id)}/cover`, controller.signal).then(
      (url) => {
        made = url;
        setState({ url, failed: false });
      },
      () => {
        if (!controller.signal.aborted) setState({ url: "", failed: true });
      },
    );
    return () => {
      controller.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [id]);
  if (state.failed) return <p>{IMAGE_FAILED}</p>;
  if (!state.url) return <p>正在读取图片…</p>;
  return <img className="notice-detail__cover" src={state.url} alt={`${title} 封面`} />;
}

function readPublication(answer: unknown): Row {
  if (!answer || typeof answer !== "object" || Array.isArray(answer)) throw new Error("消息数据格式不正确");
  return answer as Row;
}

/** Body of the overlay `notification` ("消息详情") in both workspaces. */
export function NoticeDetail({ workspace }: { workspace: "user" | "worker" }) {
  const { params } = useFrameLocation();
  const { close, notify, go, selectOrder } = useFrameActions();
  const account = useFrameAccount();
  const id = params.notice ?? "";
  const detail = useFeatureData<Row | null>({
    role: workspace, accountId: account.id as string | number, path: id ? `/api/publications/${encodeURIComponent(id)}` : null,
    initial: null, feature: "operations", intervalMs: PUBLICATION_POLL_MS, read: readPublication,
  });
  const mark = useWrite<Row, true>({
    key: (publication) => `publication:read:${String(publication.id)}:${String(publication.revision)}`,
    send: (publication) => apiRequest(`/api/publications/${encodeURIComponent(String(publication.id))}/read`, { method: "POST", body: { revision: publication.revision } }),
    check: (answer) => {
      if (!answer || typeof answer !== "object") throw new UnconfirmedAnswer();
      return true;
    },
    reload: "workspace",
  });
  if (!id) return <p>请从对应记录的操作按钮打开。</p>;
  const publication = detail.data;
  if (!publication) return <p>{detail.error || "正在读取…"}</p>;
  const seen = publication.seen === true;
  const submit = async () => {
    if (seen) {
      close();
      return;
    }
    if (await mark.run(publication)) {
      raiseFeatureChange("operations");
      close();
      notify("已标记为已读");
    }
  };
  const title = String(publication.title ?? "");
  return (
    <FormShell dirty={false} validate={() => ({})} onSubmit={submit} aria-label="消息详情" className="notice-detail">
      {({ submitting }) => (
        <>
          <Badge>{String(publication.position ?? "")}</Badge>
          <h3>{title}</h3>
          <time dateTime={String(publication.time ?? "")}>{formatTime(publication.time)}</time>
          {publication.cover ? <Cover id={id} title={title} /> : null}
          <p className="notice-detail__body">{String(publication.body ?? "")}</p>
          {publication.order_id ? (
            <p className="notice-detail__order">
              <span>关联订单</span>
              <Button size="small" onClick={() => {
                const order = String(publication.order_id);
                selectOrder(order);
                go(`${workspace}/order`, { order });
              }}>查看关联订单</Button>
            </p>
          ) : null}
          {mark.error ? <Notice tone="error" icon="alert">{mark.error}</Notice> : null}
          <div className="orvex-overlay-form__actions">
            {seen ? (
              <Button type="submit" variant="primary">关闭</Button>
            ) : (
              <>
                <Button onClick={close}>取消</Button>
                <Button type="submit" variant="primary" disabled={submitting || mark.pending}>{submitting || mark.pending ? "正在保存…" : "标记已读"}</Button>
              </>
            )}
          </div>
        </>
      )}
    </FormShell>
  );
}
