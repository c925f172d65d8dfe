import { useState } from "react";
import { apiRequest, raiseUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Button, Field, Notice, TextInput } from "../../../foundation/components";
import { FormShell, useFrameAccount, useFrameActions } from "../../../foundation/frame";
import { loadErrorText } from "../../../foundation/feature-data";
import { SmsCodeField, type CodeProof } from "../../access";
import { usePhoneInfo } from "./account";
import { phoneReady, phoneRequestable } from "./rules";

/** Body of the overlay `bind-phone`: a first phone, or a change proven on both numbers. */
export default function BindPhone() {
  const account = useFrameAccount();
  const { close, notify } = useFrameActions();
  const info = usePhoneInfo();
  const role = String(account.role ?? "user");
  const [phone, setPhone] = useState("");
  const [oldProof, setOldProof] = useState<CodeProof | null>(null);
  const [newProof, setNewProof] = useState<CodeProof | null>(null);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const loaded = info.state === "ready";
  const bound = loaded && info.maskedPhone !== "";
  const ready = phoneReady({ loaded, bound, newProof, oldProof });

  const submit = async () => {
    if (!ready || saving || !newProof) return;
    setSaving(true);
    setError("");
    try {
      const answer = await apiRequest<{ maskedPhone?: unknown }>("/api/account/phone", {
        method: "PUT",
        body: { challengeId: newProof.challengeId, code: newProof.code, oldProof: bound ? oldProof : null },
      });
      raiseUiEvent(UI_EVENTS.refresh);
      notify(`已绑定 ${typeof answer?.maskedPhone === "string" ? answer.maskedPhone : ""}`);
      close();
    } catch (failure) {
      setError(loadErrorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <FormShell dirty={phone !== ""} validate={(): Record<string, string> => (phone.trim() ? {} : { phone: "请填写新手机号码" })} onSubmit={submit} aria-label="更换手机号码" className="profile-dialog">
      {({ errors }) => (
        <>
          {info.state === "failed" ? <Notice tone="warning" icon="alert">{info.error || "暂时无法读取手机号"}</Notice> : null}
          {bound ? (
            <>
              <p>{`当前绑定 ${info.maskedPhone}`}</p>
              <SmsCodeField label="原手机验证码" endpoint="/api/account/phone/challenge/old" role={role} phone="" canRequest disabled={saving} onProof={setOldProof} />
            </>
          ) : null}
          <Field label="新手机号码" required error={errors.phone}>
            <TextInput name="phone" type="tel" value={phone} maxLength={14} autoComplete="tel" onChange={(e) => setPhone(e.target.value)} />
          </Field>
          <SmsCodeField
            label="新手机验证码"
            endpoint="/api/account/phone/challenge/new"
            role={role}
            phone={phone.trim()}
            canRequest={loaded && phoneRequestable(phone)}
            disabled={saving}
            onProof={setNewProof}
          />
          {error ? <Notice tone="warning" icon="alert">{error}</Notice> : null}
          <div className="orvex-overlay-form__actions">
            <Button onClick={close}>取消</Button>
            <Button type="submit" variant="primary" disabled={!ready || saving}>{saving ? "保存中…" : "确认绑定"}</Button>
          </div>
        </>
      )}
    </FormShell>
  );
}
