import { useMemo, useRef, useState } from "react";
import { apiRequest, raiseUiEvent, UI_EVENTS, UnconfirmedAnswer } from "../../../foundation/api";
import { Badge, Button, Field, Notice, Panel, Select, TextInput } from "../../../foundation/components";
import { FormShell, useFrameActions, useRecord } from "../../../foundation/frame";
import { loadErrorText } from "../../../foundation/feature-data";
import { useDraftGuard } from "../../../foundation/session";
import { gameProfileProblems, readGameProfiles, SERVERS, type GameProfile, type GameProfileInput } from "./rules";

interface Editing extends GameProfileInput {
  id: string;
}

const path = (id: string) => `/api/profiles/games/${encodeURIComponent(id)}`;

/** "游戏档案": the roles the order composer offers, with an inline form. */
export function GameProfiles() {
  const { open, putRecord, notify } = useFrameActions();
  const record = useRecord("game-profiles");
  const profiles = useMemo(() => readGameProfiles(record), [record]);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [removing, setRemoving] = useState<GameProfile | null>(null);
  const [writing, setWriting] = useState(false);
  // One write at a time, also against two clicks within one render.
  const inFlight = useRef(false);
  const [error, setError] = useState("");
  useDraftGuard(editing !== null || writing);

  async function write(send: () => Promise<unknown>) {
    if (inFlight.current) return;
    inFlight.current = true;
    setWriting(true);
    setError("");
    try {
      const answer = await send();
      if (!Array.isArray(answer)) throw new UnconfirmedAnswer();
      putRecord("game-profiles", readGameProfiles(answer));
      raiseUiEvent(UI_EVENTS.refresh);
      setEditing(null);
      setRemoving(null);
      notify("游戏档案已保存");
    } catch (failure) {
      setError(loadErrorText(failure));
    } finally {
      inFlight.current = false;
      setWriting(false);
    }
  }

  const save = (input: Editing) =>
    write(() => apiRequest(path(input.id), { method: "PUT", body: { nick: input.nick.trim(), uid: input.uid.trim(), server: input.server } }));

  return (
    <Panel
      title="游戏档案"
      extra={
        <span className="profile-actions">
          <Button size="small" onClick={() => open("game-profile")}>编辑游戏档案</Button>
          <Button
            size="small"
            icon="plus"
            disabled={editing !== null}
            onClick={() => setEditing({ id: crypto.randomUUID(), nick: "", uid: "", server: SERVERS[0] })}
          >
            新增角色
          </Button>
        </span>
      }
    >
      {profiles.length === 0 && !editing ? <p className="profile-muted">添加角色后，下单时可选择昵称、UID 和区服。</p> : null}
      <ul className="profile-games">
        {profiles.map((profile) => (
          <li key={profile.id} className="profile-game">
            <div>
              <strong>{profile.nick}</strong> {profile.isDefault ? <Badge tone="green">默认档案</Badge> : null}
              <p>{`${profile.server} · UID ${profile.uid}`}</p>
            </div>
            <div className="profile-actions">
              <Button size="small" disabled={writing} onClick={() => setEditing({ ...profile })}>编辑</Button>
              {profile.isDefault ? null : (
                <Button size="small" disabled={writing} onClick={() => void write(() => apiRequest(`${path(profile.id)}/default`, { method: "POST", body: {} }))}>
                  设为默认
                </Button>
              )}
              <Button size="small" variant="ghost" disabled={writing} onClick={() => setRemoving(profile)}>移除</Button>
            </div>
            {removing?.id === profile.id ? (
              <div className="profile-confirm" role="group" aria-label="确认移除">
                <p>确认移除这个游戏角色？</p>
                <Button size="small" variant="danger" disabled={writing} onClick={() => void write(() => apiRequest(path(profile.id), { method: "DELETE" }))}>确认移除</Button>
                <Button size="small" onClick={() => setRemoving(null)}>保留</Button>
              </div>
            ) : null}
          </li>
        ))}
      </ul>
      {editing ? <GameProfileForm value={editing} onChange={setEditing} onSave={save} onCancel={() => setEditing(null)} writing={writing} /> : null}
      {error ? <Notice tone="warning" icon="alert">{error}</Notice> : null}
    </Panel>
  );
}

function GameProfileForm({ value, onChange, onSave, onCancel, writing }: {
  value: Editing;
  onChange: (value: Editing) => void;
  onSave: (value: Editing) => Promise<void>;
  onCancel: () => void;
  writing: boolean;
}) {
  return (
    <FormShell dirty validate={() => gameProfileProblems(value)} onSubmit={() => onSave(value)} aria-label="游戏角色" className="profile-game-form">
      {({ errors }) => (
        <>
          <Field label="角色昵称" required error={errors.nick}>
            <TextInput name="nick" value={value.nick} maxLength={40} onChange={(e) => onChange({ ...value, nick: e.target.value })} />
          </Field>
          <Field label="角色 UID" required error={errors.uid}>
            <TextInput name="uid" value={value.uid} maxLength={40} onChange={(e) => onChange({ ...value, uid: e.target.value })} />
          </Field>
          <Field label="角色区服" required error={errors.server}>
            <Select value={value.server} options={SERVERS.map((s) => ({ value: s, label: s }))} onChange={(server: string) => onChange({ ...value, server })} />
          </Field>
          <div className="orvex-overlay-form__actions">
            <Button onClick={onCancel} disabled={writing}>取消</Button>
            <Button type="submit" variant="primary" disabled={writing}>{writing ? "正在保存…" : "保存角色"}</Button>
          </div>
        </>
      )}
    </FormShell>
  );
}
