import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Button, Checkbox, Field, KeyValueList, Notice, Panel, TextArea, TextInput } from "../../../foundation/components";
import { loadErrorText } from "../../../foundation/feature-data";
import { FormShell, useFrameActions, useRecord } from "../../../foundation/frame";
import { BIO_MAX, formOf, profileBody, readProfile, REGIONS, validateProfile, type ProfileForm, type PublicProfile as Profile } from "./rules";

function hoursText(saved: unknown): string {
  const row = saved && typeof saved === "object" ? (saved as Record<string, unknown>) : null;
  if (!row || !row["服务日"] || !row["开始时间"] || !row["结束时间"]) return "尚未填写";
  return `${String(row["服务日"])} ${String(row["开始时间"])}–${String(row["结束时间"])}`;
}

function Editor({ profile, onSaved, onCancel }: { profile: Profile; onSaved: () => Promise<void>; onCancel: () => void }) {
  const [form, setForm] = useState<ProfileForm>(() => formOf(profile));
  const limited = profile.platformLimit !== 0;
  const toggle = (region: string, on: boolean) =>
    setForm((current) => ({ ...current, servers: on ? [...current.servers, region] : current.servers.filter((r) => r !== region) }));
  return (
    <FormShell
      dirty
      aria-label="编辑公开资料"
      className="wprofile-form"
      validate={() => validateProfile(form, profile.platformLimit)}
      onSubmit={async () => {
        await apiRequest("/api/profiles/worker", { method: "PUT", body: profileBody(form, profile.platformLimit) });
        await onSaved();
      }}
    >
      {({ errors, submitting, failure }) => (
        <>
          <Field label="公开简介" error={errors.bio} help={`${Array.from(form.bio).length}/${BIO_MAX}`}>
            <TextArea name="bio" rows={4} maxLength={BIO_MAX} value={form.bio} onChange={(event) => setForm({ ...form, bio: event.target.value })} />
          </Field>
          <Field label="接单类型（后台设置）">
            <TextInput readOnly value={profile.certifiedServices.join("、") || "暂未开放"} />
          </Field>
          <fieldset className="wprofile-regions">
            <legend>支持区服</legend>
            {REGIONS.map((region) => (
              <Checkbox key={region} label={region} checked={form.servers.includes(region)} onChange={(event) => toggle(region, event.target.checked)} />
            ))}
          </fieldset>
          {limited ? (
            <Field label="个人并行上限" error={errors.parallel}>
              <TextInput name="parallel" type="number" inputMode="numeric" min={1} max={10} value={form.parallel} onChange={(event) => setForm({ ...form, parallel: event.target.value })} />
            </Field>
          ) : null}
          <Notice>{`接单类型由后台统一设置。如需调整请联系客服。${limited ? "同时接单数取个人和平台限制中的较小值。" : "当前同时接单不限。"}`}</Notice>
          {failure ? <Notice tone="error" icon="alert">{failure}</Notice> : null}
          <div className="wprofile-form__actions">
            <Button type="submit" variant="primary" disabled={submitting}>保存公开资料</Button>
            <Button onClick={onCancel} disabled={submitting}>取消</Button>
          </div>
        </>
      )}
    </FormShell>
  );
}

/** "公开服务资料": what players see, and its editor. */
export function PublicProfile() {
  const { notify } = useFrameActions();
  const availability = useRecord("availability");
  const [profile, setProfile] = useState<Profile | null>(null);
  const [error, setError] = useState("");
  const [editing, setEditing] = useState(false);
  const alive = useRef(true);

  const load = useCallback(async () => {
    const answer = await apiRequest("/api/profiles/worker");
    if (alive.current) setProfile(readProfile(answer));
  }, []);

  useEffect(() => {
    alive.current = true;
    load().catch((failure: unknown) => {
      if (alive.current) setError(loadErrorText(failure));
    });
    return () => {
      alive.current = false;
    };
  }, [load]);

  const saved = async () => {
    await load();
    if (!alive.current) return;
    setEditing(false);
    notify("公开资料已保存");
  };

  let body;
  if (!profile) body = error ? <Notice tone="error" icon="alert">{error}</Notice> : <p role="status">正在读取…</p>;
  else if (editing) body = <Editor profile={profile} onSaved={saved} onCancel={() => setEditing(false)} />;
  else {
    const items: Array<[string, string]> = [
      ["个人简介", profile.publicBio || "尚未填写"],
      ["认证标签", profile.certifiedTags.join("、") || "暂无"],
      ["接单类型（后台设置）", profile.certifiedServices.join("、") || "暂未开放"],
      ["服务区服", profile.publicServers.join("、") || "尚未填写"],
      ["可接时段", hoursText(availability)],
    ];
    if (profile.platformLimit === 0) items.push(["同时接单上限", "不限"]);
    else {
      items.push(["个人并行上限", profile.parallel === null ? "跟随平台" : `${profile.parallel} 单`]);
      items.push(["平台并行上限", `${profile.platformLimit} 单`]);
    }
    body = <KeyValueList items={items} />;
  }
  return (
    <Panel
      title="公开服务资料"
      extra={profile && !editing ? <Button icon="filePencil" onClick={() => setEditing(true)}>编辑公开资料</Button> : null}
    >
      {body}
    </Panel>
  );
}
