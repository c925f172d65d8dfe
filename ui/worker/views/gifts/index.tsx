// "收到的礼物": what players sent this worker, with each gift's own income row.
import { Badge, badgeTone, Button, DataTable, Notice, PageHeading, Panel, Stat, Stats } from "../../../foundation/components";
import { useFrameAccount, useFrameActions } from "../../../foundation/frame";
import { GiftArt } from "../../../player/views/gifts/GiftArt";
import { usePeople } from "../../frame";
import { TimingCell } from "../finance/parts";
import { centsText, shownStatus, timeText } from "../finance/rules";
import { useWorkerGifts } from "./data";
import { giftFigures, incomeOf, recordsOf, yuanText, centsOfYuan, type Row } from "./rules";
import "../profile/profile.css";
import "../finance/finance.css";

function IncomeCell({ income }: { income: Row | undefined }) {
  if (!income) return <>收益状态暂未读取</>;
  const status = shownStatus(income);
  return (
    <span className="wprofile-income">
      <strong>{income.netCents != null ? centsText(income.netCents) : "待管理员核验"}</strong> <Badge tone={badgeTone(status)}>{status}</Badge>
      <TimingCell row={income} />
    </span>
  );
}

export default function Gifts() {
  const store = useWorkerGifts();
  const account = useFrameAccount();
  const people = usePeople();
  const { go, open } = useFrameActions();
  if (store.error) return <Notice tone="warning" icon="alert">{store.error}</Notice>;
  const records = recordsOf(store.data);
  const income = incomeOf(store.data);
  const figures = giftFigures(records);
  const me = people.find((person) => String(person.id) === String(account.id));
  const name = String(me?.name || account.name || "打手");
  const rows = records.map((record): Row => ({
    ...record,
    id: String(record.id ?? ""),
    search: [record.giftName, record.sender, record.id].map((v) => String(v ?? "")).join(" "),
  }));
  return (
    <div className="wprofile">
      <PageHeading
        eyebrow="GIFTS / INCOME"
        title="收到的礼物"
        subtitle="礼物实付按订单相同的打手等级规则抽成，净收益至少冻结3天，到期自动入账。"
        actions={<Button onClick={() => go("worker/income")}>查看收益与到期时间</Button>}
      />
      <Panel>
        <div className="wprofile-banner">
          <div>
            <p className="wprofile-muted">THANK YOU FOR THE HIGHLIGHTS</p>
            <h2>精彩表现，值得被看见</h2>
            <p>{`${name}，查看大家送给你的礼物和祝福。`}</p>
          </div>
          <div aria-hidden="true" className="wprofile-gift-cell">
            <GiftArt kind="trophy" size={64} />
            <GiftArt kind="heart" size={64} />
          </div>
        </div>
      </Panel>
      <Stats>
        <Stat label="礼物金额合计" value={figures.total} detail="收到礼物的金额汇总" icon="giftCard" accent />
        <Stat label="收到礼物" value={String(figures.quantity)} detail={`共 ${figures.count} 笔赠送`} icon="giftCard" />
        <Stat label="支持你的用户" value={String(figures.senders)} detail="按赠送用户去重" icon="user" />
      </Stats>
      <Notice>这里展示礼物原实付。扣除平台抽成后的净收益到期自动入账，可在收入明细查看。历史费率缺失的礼物须先核验。</Notice>
      <Panel title="收礼明细">
        {!store.ready ? <p role="status">正在读取…</p> : null}
        <DataTable
          caption="收礼明细"
          searchPlaceholder="搜索礼物、昵称或记录编号"
          rows={rows}
          columns={[
            {
              label: "礼物 / 记录",
              render: (row) => (
                <span className="wprofile-gift-cell">
                  <GiftArt kind={String(row.kind ?? "")} image={typeof row.image === "string" ? row.image : undefined} size={40} />
                  <span><strong>{`${String(row.giftName ?? "")} ×${String(row.quantity ?? "")}`}</strong><br /><small>{String(row.id)}</small></span>
                </span>
              ),
            },
            { key: "sender", label: "赠送用户" },
            { label: "礼物金额", render: (row) => yuanText(centsOfYuan(row.total)) },
            { label: "赠送时间", render: (row) => timeText(row.time) },
            { label: "本人净收益 / 结算", render: (row) => <IncomeCell income={income.find((entry) => String(entry.id) === row.id)} /> },
            { label: "状态", render: (row) => <Badge tone={badgeTone(String(row.status ?? ""))}>{String(row.status ?? "")}</Badge> },
            { label: "操作", render: (row) => <Button size="small" onClick={() => open("gift-record", { record: String(row.id) })}>查看详情</Button> },
          ]}
        />
      </Panel>
    </div>
  );
}
