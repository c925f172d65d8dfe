import { Badge, badgeTone, Button, formatTime, KeyValueList, Notice } from "../../../foundation/components";
import { useFrameActions, useFrameLocation } from "../../../foundation/frame";
import { useGiftStore } from "../../frame";
import { GiftArt } from "./GiftArt";
import { recordsOf, yuan } from "./rules";
import "./gifts.css";

/** Body of the overlay `gift-record`: the record as it was when sent. */
export default function GiftRecord() {
  const store = useGiftStore();
  const { params } = useFrameLocation();
  const { close } = useFrameActions();
  if (!store.ready) return store.error ? <Notice tone="error" icon="alert">{store.error}</Notice> : <p role="status">正在读取…</p>;
  const record = recordsOf(store.data).find((r) => r.id === params.record);
  const buttons = (
    <div className="gift-detail__actions">
      <Button onClick={close}>返回</Button>
      <Button variant="primary" onClick={close}>关闭详情</Button>
    </div>
  );
  if (!record) {
    return (
      <div className="gift-detail">
        <p>未找到这条打赏记录，请关闭后从列表重新选择。</p>
        {buttons}
      </div>
    );
  }
  const status = String(record.status ?? "");
  return (
    <div className="gift-detail">
      <div className="gift-detail__head">
        <GiftArt kind={record.kind} image={record.image} size={72} />
        <div>
          <Badge tone={badgeTone(status)}>{status}</Badge>
          <p><strong>{`${record.giftName ?? ""} × ${record.quantity ?? 1}`}</strong></p>
          <p>{yuan(Number(record.total ?? 0))}</p>
        </div>
      </div>
      <KeyValueList
        items={[
          ["记录编号", record.id],
          ["赠送用户", record.sender ?? "—"],
          ["接收打手", record.recipient ?? "—"],
          ["礼物单价", typeof record.unitPrice === "number" ? yuan(record.unitPrice) : "原单价待核验"],
          ["赠送数量", `${record.quantity ?? 1} 份`],
          ["赠送时间", formatTime(record.time)],
          ["支付方式", `${record.payment ?? ""}${record.sandbox ? "（测试）" : ""}`],
        ]}
      />
      {record.message ? <p className="gift-detail__message">{`“${record.message}”`}</p> : null}
      <Notice tone="info" icon="shield">此处展示赠送时的礼物与价格快照，不受后续改价、下架或删除影响。</Notice>
      {buttons}
    </div>
  );
}
