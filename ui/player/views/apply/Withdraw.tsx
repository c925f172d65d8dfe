import { useRef, useState } from "react";
import { apiRequest, ApiError } from "../../../foundation/api";
import { Button, Dialog, Field, Notice, TextArea } from "../../../foundation/components";
import { useOwnApplication } from "./data";
import { setHeldDraft } from "./draftStore";
import { APPLY_TEXT, provesWithdrawal, type Application } from "./rules";

/** "撤回入驻申请": withdraws a waiting application against the revision seen on opening. */
export function Withdraw({ application, onClose }: { application: Application; onClose: () => void }) {
  const { own, refresh, replace } = useOwnApplication();
  const revision = useRef(application.revision).current;
  const [reason, setReason] = useState("");
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const [done, setDone] = useState("");
  const waiting = (own ?? application).status === "待审核";

  async function confirm() {
    if (running || !reason.trim()) return;
    setError("");
    if (!waiting) {
      setError(APPLY_TEXT.onlyWaiting);
      return;
    }
    setRunning(true);
    try {
      const answer = await apiRequest(`/api/applications/${encodeURIComponent(application.id)}/withdraw`, {
        method: "POST",
        body: { revision, note: reason.trim() },
      });
      const proven = provesWithdrawal(answer, application.id, revision);
      if (!proven) {
        setError(APPLY_TEXT.withdrawUnverified);
        refresh();
        return;
      }
      replace(proven);
      setHeldDraft(null);
      setDone(APPLY_TEXT.withdrawn);
    } catch (failure) {
      refresh();
      setError(failure instanceof ApiError ? failure.message : APPLY_TEXT.withdrawUnknown);
    } finally {
      setRunning(false);
    }
  }

  return (
    <Dialog
      open
      title="撤回入驻申请"
      onClose={running ? undefined : onClose}
      closeOnBackdrop={false}
      closeOnEscape={!running}
      closeButton="关闭"
      closeDisabled={running}
    >
      <div className="profile-dialog">
        <Notice tone="info" icon="shield">仅待审核申请可以撤回。已进入审核或身份变化时，以服务端最新状态为准，审核记录继续保留。</Notice>
        {done ? (
          <>
            <p role="status">{done}</p>
            <div className="orvex-overlay-form__actions">
              <Button variant="primary" onClick={onClose}>完成</Button>
            </div>
          </>
        ) : (
          <>
            <Field label="撤回原因" required>
              <TextArea value={reason} maxLength={500} onChange={(e) => setReason(e.target.value)} disabled={running} />
            </Field>
            {error ? <p className="apply-problem" role="alert">{error}</p> : null}
            <div className="orvex-overlay-form__actions">
              <Button
                disabled={running}
                onClick={() => {
                  setError("");
                  refresh();
                  setDone("");
                  setError(APPLY_TEXT.refreshed);
                }}
              >
                刷新申请状态
              </Button>
              <Button variant="danger" disabled={running || !reason.trim() || !waiting} onClick={() => void confirm()}>
                {running ? "正在撤回…" : "确认撤回"}
              </Button>
            </div>
          </>
        )}
      </div>
    </Dialog>
  );
}
