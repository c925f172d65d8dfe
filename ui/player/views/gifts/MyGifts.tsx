import { Badge, badgeTone, Button, DataTable, EmptyState, formatTime, Notice, type TableColumn } from "../../../foundation/components";
import { useFrameActions } from "../../../foundation/frame";
import { useGiftStore } from "../../frame";
import { GiftArt } from "./GiftArt";
import { recordsOf, yuan, type GiftRecord } from "./rules";
import "./gifts.css";

type Row = GiftRecord & Record<string, unknown>;

/** "我的打赏": the player's sent gifts, for the profile page to place. */
export function MyGifts() {
  const store = useGiftStore();
  const { open } = useFrameActions();
  if (!store.ready) return store.error ? <Notice tone="error" icon="alert">{store.error}</Notice> : <p role="status">正在读取…</p>;
  const records = recordsOf(store.data) as Row[];
  const total = records.reduce((sum, r) => sum + Math.round(Number(r.total ?? 0) * 100), 0);
  const columns: TableColumn<Row>[] = [
    {
      label: "礼物 / 记录",
      render: (r) => (
        <span className="my-gifts__cell">
          <GiftArt kind={r.kind} image={r.image} size={36} />
          <span>
            {`${r.giftName ?? ""} × ${r.quantity ?? 1}`}
            <small>{r.id}</small>
          </span>
        </span>
      ),
    },
    { label: "接收打手", key: "recipient" },
    { label: "礼物金额", render: (r) => yuan(Number(r.total ?? 0)) },
    { label: "赠送时间", render: (r) => formatTime(r.time) },
    { label: "状态", render: (r) => <Badge tone={badgeTone(String(r.status ?? ""))}>{String(r.status ?? "")}</Badge> },
    { label: "操作", render: (r) => <Button size="small" onClick={() => open("gift-record", { record: r.id })}>查看详情</Button> },
  ];
  return (
    <section className="my-gifts" aria-labelledby="my-gifts-title">
      <h3 id="my-gifts-title">我的打赏</h3>
      <p>{`累计 ${yuan(total / 100)}`}</p>
      {records.length === 0 ? (
        <EmptyState title="还没有送过礼物" text="在打手主页送出礼物后，记录会出现在这里。" />
      ) : (
        <DataTable
          columns={columns}
          rows={records.map((r) => ({ ...r, search: [r.giftName, r.recipient, r.sender, r.id] }))}
          searchPlaceholder="搜索礼物、昵称或记录编号"
          caption="我的打赏"
        />
      )}
    </section>
  );
}
