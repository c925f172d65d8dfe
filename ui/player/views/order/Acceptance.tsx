import { useState } from "react";
import { Button, Notice } from "../../../foundation/components";
import { useFrameActions, useOrder } from "../../../foundation/frame";
import { usePeople, usePlayerActions } from "../../frame";
import { RosterBlock } from "./index";
import { normaliseRoster } from "./rules";

/** Body of the overlay `acceptance`: who served, how the completion is accepted, and the confirmation. */
export default function Acceptance() {
  const order = useOrder();
  const people = usePeople();
  const { close } = useFrameActions();
  const { applyAction } = usePlayerActions();
  const [sending, setSending] = useState(false);
  if (!order) return null;
  const roster = normaliseRoster(order);
  const confirm = async () => {
    setSending(true);
    try {
      await applyAction("acceptance", { files: [] });
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="order-acceptance">
      <RosterBlock roster={roster} people={people} />
      <p>{roster.required === 2 ? "两位打手共同服务；结单按整单提交，客户验收一次。个人收入分配待配置。" : "本单由一位打手服务，按订单提交结单。"}</p>
      <Notice tone="info" icon="shield">请先查看结单凭证。验收后该订单进入已完成；个人收入按已配置规则结算。</Notice>
      <div className="orvex-overlay-form__actions">
        <Button onClick={close}>取消</Button>
        <Button variant="primary" disabled={sending} onClick={() => void confirm()}>{sending ? "正在提交…" : "确认验收"}</Button>
      </div>
    </div>
  );
}
