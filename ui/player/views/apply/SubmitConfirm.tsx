import { useState } from "react";
import { apiRequest, UnconfirmedAnswer } from "../../../foundation/api";
import { Button, KeyValueList, Notice } from "../../../foundation/components";
import { useFrameAccount, useFrameActions } from "../../../foundation/frame";
import { loadErrorText } from "../../../foundation/feature-data";
import { useOwnApplication } from "./data";
import { setHeldDraft, useHeldDraft } from "./draftStore";
import { readApplication } from "./rules";

/** Body of `application-submit`: the draft for a last look, then the one submit. */
export default function SubmitConfirm() {
  const account = useFrameAccount();
  const { close, open } = useFrameActions();
  const held = useHeldDraft(String(account.id));
  const { refresh, replace } = useOwnApplication();
  const [sending, setSending] = useState(false);
  const [error, setError] = useState("");
  if (!held) return <p>没有待提交的申请资料。</p>;
  const { draft, revision } = held;

  async function confirm() {
    if (sending || !held) return;
    setSending(true);
    setError("");
    try {
      const answer = await apiRequest("/api/applications", { method: "POST", body: { ...draft, revision } });
      const stored = typeof answer === "object" && answer !== null ? readApplication(answer as Record<string, unknown>) : null;
      if (!stored) throw new UnconfirmedAnswer();
      replace(stored);
      setHeldDraft(null);
      open("application-status");
    } catch (failure) {
      refresh();
      setError(loadErrorText(failure));
    } finally {
      setSending(false);
    }
  }

  return (
    <div className="profile-dialog">
      <p>请核对申请资料。确认后将提交给平台审核。</p>
      <KeyValueList
        items={[
          ["打手昵称", draft.name],
          ["服务区服", draft.server],
          ["擅长服务", draft.service],
          ["每日服务时段", draft.schedule],
          ["证明材料", draft.proof || "未添加"],
        ]}
      />
      {error ? <Notice tone="warning" icon="alert">{error}</Notice> : null}
      <div className="orvex-overlay-form__actions">
        <Button onClick={close} disabled={sending}>取消</Button>
        <Button variant="primary" onClick={() => void confirm()} disabled={sending}>{sending ? "正在提交…" : "确认提交"}</Button>
      </div>
    </div>
  );
}
