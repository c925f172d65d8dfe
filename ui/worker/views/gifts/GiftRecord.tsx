import { Badge, badgeTone, Button, KeyValueList, Notice } from "../../../foundation/components";
import { useFrameActions, useFrameLocation } from "../../../foundation/frame";
import { GiftArt } from "../../../player/views/gifts/GiftArt";
import { TimingCell } from "../finance/parts";
import { centsText, rateText, shownStatus, timeText } from "../finance/rules";
import { useWorkerGifts } from "./data";
import { centsOfYuan, incomeOf, recordsOf, yuanText } from "./rules";
import "../profile/profile.css";

/** Body of the overlay `gift-record` ("打赏详情"): the gift as it was sent, and its income. */
export default function GiftRecord() {
  const store = useWorkerGifts();
  const { params } = useFrameLocation();
  const { close } = useFrameActions();
  if (!store.ready) return store.error ? <Notice tone="error" icon="alert">{store.error}</Notice> : <p role="status">正在读取…</p>;
  const buttons = (
    <div className="wprofile-gift-detail__actions">
      <Button onClick={close}>返回</Button>
      <Button variant="primary" onClick={close}>关闭详情</Button>
    </div>
  );
  const record = recordsOf(store.data).find((entry) => String(entry.id) === params.record);
  if (!record) {
    return (
      <div className="wprofile-gift-detail">
        <p>未找到这条打赏记录，请关闭后从列表重新选择。</p>
        {buttons}
      </div>
    );
  }
  const income = incomeOf(store.data).find((entry) => String(entry.id) === String(record.id));
  const status = String(record.status ?? "");
  const facts: Array<[string, string]> = [
    ["记录编号", String(record.id ?? "")],
    ["赠送用户", String(record.sender ?? "")],
    ["接收打手", String(record.recipient ?? "")],
    ["礼物单价", record.unitPrice != null ? yuanText(centsOfYuan(record.unitPrice)) : "原单价待核验"],
    ["赠送数量", `${String(record.quantity ?? "")} 份`],
    ["赠送时间", timeText(record.time)],
    ["支付方式", `${String(record.payment ?? "")}${record.sandbox === true ? "（测试）" : ""}`],
  ];
  return (
    <div className="wprofile-gift-detail">
      <div className="wprofile-gift-detail__head">
        <GiftArt kind={String(record.kind ?? "")} image={typeof record.image === "string" ? record.image : undefined} size={72} />
        <div>
          <Badge tone={badgeTone(status)}>{status}</Badge>
          <p><strong>{`${String(record.giftName ?? "")} × ${String(record.quantity ?? "")}`}</strong></p>
          <p>{yuanText(centsOfYuan(record.total))}</p>
        </div>
      </div>
      <KeyValueList items={facts} />
      {record.message ? <blockquote>{`“${String(record.message)}”`}</blockquote> : null}
      {income ? (
        <>
          <KeyValueList items={[
            ["收益状态", shownStatus(income)],
            ["平台抽成", typeof income.feeBps === "number" ? `${rateText(income.feeBps)}${income.feeRule ? ` · ${String(income.feeRule)}` : ""}` : "历史费率待核验"],
            ["本人净收益", income.netCents != null ? centsText(income.netCents) : "待管理员核验"],
            ["已结算入账", typeof income.paidCents === "number" && income.paidCents > 0 ? centsText(income.paidCents) : "尚未结算"],
          ]} />
          <TimingCell row={income} />
        </>
      ) : null}
      <Notice>此处展示赠送时的礼物与价格快照，不受后续改价、下架或删除影响。</Notice>
      {buttons}
    </div>
  );
}
