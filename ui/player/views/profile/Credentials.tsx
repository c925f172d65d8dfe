import { useEffect, useState } from "react";
import { apiRequest, ApiError, raiseUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Button, Field, Notice, TextInput } from "../../../foundation/components";
import { FormShell, useFrameAccount, useFrameActions } from "../../../foundation/frame";
import { loadErrorText } from "../../../foundation/feature-data";
import { hasShell } from "../../../foundation/native";
import { loadRememberedLogin, saveRememberedLogin, SmsCodeField, type CodeProof } from "../../access";
import { CREDENTIAL_TEXT, credentialProblems, isSmsOnly, usernameHelp } from "./rules";

interface CredentialsInfo {
  maskedPhone?: string;
  username: string;
  numberDigits?: number;
}

const DEADLINE_MS = 12_000;

/**
 * Keeps the shell's remembered login in step: only a pair remembered for the old name is
 * replaced. True when nothing needed doing or the update worked.
 */
async function followRememberedLogin(oldUsername: string, username: string, password: string): Promise<boolean> {
  if (!oldUsername || !hasShell()) return true;
  try {
    const remembered = await loadRememberedLogin();
    if (!remembered.credentials || remembered.credentials.username.toLowerCase() !== oldUsername.toLowerCase()) return true;
    await saveRememberedLogin({ username, password });
    return true;
  } catch {
    return false;
  }
}

/** Body of the overlay `account-credentials`: login name and password, proven by SMS. */
export default function Credentials() {
  const account = useFrameAccount();
  const { close, open, notify } = useFrameActions();
  const [info, setInfo] = useState<CredentialsInfo | null>(null);
  const [loadError, setLoadError] = useState("");
  const [attempt, setAttempt] = useState(0);
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [proof, setProof] = useState<CodeProof | null>(null);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let current = true;
    setLoadError("");
    apiRequest<Record<string, unknown>>("/api/account/credentials", { timeoutMs: DEADLINE_MS })
      .then((answer) => {
        if (!current) return;
        const read: CredentialsInfo = { username: typeof answer?.username === "string" ? answer.username : "" };
        if (typeof answer?.maskedPhone === "string" && answer.maskedPhone) read.maskedPhone = answer.maskedPhone;
        if (typeof answer?.numberDigits === "number") read.numberDigits = answer.numberDigits;
        setInfo(read);
        setUsername(isSmsOnly({ id: account.id, username: read.username }) ? "" : read.username);
      })
      .catch((failure: unknown) => {
        if (current) setLoadError(loadErrorText(failure));
      });
    return () => {
      current = false;
    };
  }, [attempt, account.id]);

  if (!info) {
    return (
      <div className="profile-dialog">
        {loadError ? (
          <>
            <Notice tone="warning" icon="alert">{loadError}</Notice>
            <Button onClick={() => setAttempt((n) => n + 1)}>重新读取</Button>
          </>
        ) : (
          <p role="status">正在读取账号信息…</p>
        )}
      </div>
    );
  }

  if (!info.maskedPhone) {
    return (
      <div className="profile-dialog">
        <p>{CREDENTIAL_TEXT.needPhone}</p>
        <div className="orvex-overlay-form__actions">
          <Button onClick={close}>取消</Button>
          <Button variant="primary" onClick={() => open("bind-phone")}>绑定手机号</Button>
        </div>
      </div>
    );
  }

  const oldUsername = isSmsOnly({ id: account.id, username: info.username }) ? "" : info.username;
  const dirty = username !== oldUsername || password !== "" || confirm !== "";

  const submit = async () => {
    if (!proof || saving) return;
    setError("");
    setSaving(true);
    try {
      const answer = await apiRequest<{ username?: unknown }>("/api/account/credentials", {
        method: "PUT",
        body: { challengeId: proof.challengeId, code: proof.code, username: username.trim(), password },
        timeoutMs: DEADLINE_MS,
      });
      const saved = typeof answer?.username === "string" ? answer.username : username.trim();
      raiseUiEvent(UI_EVENTS.identity);
      const followed = await followRememberedLogin(oldUsername, saved, password);
      notify(followed ? CREDENTIAL_TEXT.saved : CREDENTIAL_TEXT.saved + CREDENTIAL_TEXT.rememberedStale);
      close();
    } catch (failure) {
      setError(failure instanceof ApiError ? failure.message : CREDENTIAL_TEXT.unconfirmed);
    } finally {
      setSaving(false);
    }
  };

  return (
    <FormShell
      dirty={dirty}
      validate={() => credentialProblems({ username, password, confirm })}
      onSubmit={submit}
      aria-label="账号和密码"
      className="profile-dialog"
    >
      {({ errors }) => (
        <>
          <p>{`验证绑定手机 ${info.maskedPhone} 后即可保存。保存后其他设备需重新登录。`}</p>
          <Field label="登录账号" required help={usernameHelp(info.numberDigits)} error={errors.username}>
            <TextInput name="username" value={username} maxLength={40} autoComplete="username" onChange={(e) => setUsername(e.target.value)} />
          </Field>
          <Field label="新密码" required error={errors.password}>
            <TextInput name="password" type="password" value={password} maxLength={256} placeholder="至少8位" autoComplete="new-password" onChange={(e) => setPassword(e.target.value)} />
          </Field>
          <Field label="确认密码" required error={errors.confirm}>
            <TextInput name="confirm" type="password" value={confirm} maxLength={256} placeholder="再输入一次密码" autoComplete="new-password" onChange={(e) => setConfirm(e.target.value)} />
          </Field>
          <SmsCodeField
            label="短信验证码"
            endpoint="/api/account/credentials/challenge"
            role={String(account.role ?? "user")}
            phone={info.maskedPhone ?? ""}
            canRequest
            disabled={saving}
            onProof={setProof}
          />
          {error ? <Notice tone="warning" icon="alert">{error}</Notice> : null}
          <div className="orvex-overlay-form__actions">
            <Button onClick={close} disabled={saving}>取消</Button>
            <Button type="submit" variant="primary" disabled={!proof || saving}>{saving ? "保存中…" : "保存账号和密码"}</Button>
          </div>
        </>
      )}
    </FormShell>
  );
}
