import { useEffect, useRef, useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Button, Checkbox, Field, Notice, PageHeading, Panel, Select, TextArea, TextInput } from "../../../foundation/components";
import { useSiteSection } from "../../../foundation/content";
import { useFrameAccount, useFrameActions, useFrameLocation } from "../../../foundation/frame";
import { loadErrorText } from "../../../foundation/feature-data";
import { useDraftGuard, useSession } from "../../../foundation/session";
import { useOwnApplication } from "./data";
import { setHeldDraft, useHeldDraft } from "./draftStore";
import {
  allowedActions, APPLY_TEXT, draftFrom, draftProblem, newDraft, PROOF_TYPES, proofFileProblem, SCHEDULES, SERVERS,
  type ApplicationDraft,
} from "./rules";
import { Summary } from "./Summary";
import { Withdraw } from "./Withdraw";
import "./apply.css";

function useCategories() {
  const [state, setState] = useState<{ names: string[]; ready: boolean; error: string }>({ names: [], ready: false, error: "" });
  useEffect(() => {
    let current = true;
    apiRequest<unknown>("/api/catalog/categories")
      .then((answer) => {
        if (!current) return;
        const names = Array.isArray(answer) ? answer.map((c) => (typeof c === "string" ? c : (c as { name?: unknown })?.name)).filter((n): n is string => typeof n === "string") : [];
        setState({ names, ready: true, error: "" });
      })
      .catch((error: unknown) => current && setState({ names: [], ready: false, error: loadErrorText(error) }));
    return () => {
      current = false;
    };
  }, []);
  return state;
}

const options = (values: readonly string[]) => values.map((value) => ({ value, label: value }));

/** 打手入驻申请: the form, or the application's status with withdrawal. */
export default function ApplyView() {
  const account = useFrameAccount();
  const { roles } = useSession();
  const { open, notify } = useFrameActions();
  const { params } = useFrameLocation();
  const content = useSiteSection("recruitment");
  const { own, ready, error } = useOwnApplication();
  const categories = useCategories();
  const accountId = String(account.id);
  const accountName = typeof account.name === "string" ? account.name : "";
  const held = useHeldDraft(accountId);
  const [problem, setProblem] = useState("");
  const [reading, setReading] = useState(false);
  const [withdrawing, setWithdrawing] = useState(false);
  const proofSection = useRef<HTMLElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const worker = roles.includes("worker");
  const actions = allowedActions(own?.status ?? null);
  const editable = ready && actions.edit && !(worker && !own);
  const base = own?.revision ?? 0;
  const draft: ApplicationDraft = held && held.revision === base ? held.draft : own ? draftFrom(own, accountName) : newDraft(accountName);

  useDraftGuard(reading || (editable && held !== null && held.edited));

  useEffect(() => {
    if (params.section === "proof" && editable) proofSection.current?.scrollIntoView?.({ block: "center" });
  }, [params.section, editable]);

  const edit = (change: Partial<ApplicationDraft>) => {
    setProblem("");
    setHeldDraft({ accountId, revision: base, draft: { ...draft, ...change }, edited: true });
  };

  function pickFile(file: File | undefined) {
    if (!file) return;
    const refused = proofFileProblem(file);
    if (refused) {
      notify(refused, "error");
      return;
    }
    setReading(true);
    const reader = new FileReader();
    reader.onload = () => {
      setReading(false);
      if (typeof reader.result === "string") edit({ proof: file.name, proofContent: reader.result });
      else notify(APPLY_TEXT.proofRead, "error");
    };
    reader.onerror = reader.onabort = () => {
      setReading(false);
      notify(APPLY_TEXT.proofRead, "error");
    };
    reader.readAsDataURL(file);
  }

  function submit(event: React.FormEvent) {
    event.preventDefault();
    const found = draftProblem(draft);
    setProblem(found);
    if (found) return;
    setHeldDraft({ accountId, revision: base, draft, edited: held?.edited ?? false });
    open("application-submit");
  }

  const serviceOptions = categories.names.includes(draft.service) ? categories.names : [...categories.names, draft.service];

  return (
    <div className="apply-page">
      <PageHeading
        title={content.title}
        subtitle={content.subtitle}
        actions={<Button icon="clock" onClick={() => open("application-status")}>查看审核进度</Button>}
      />
      {error ? <Notice tone="warning" icon="alert">{error}</Notice> : null}
      {worker ? <Notice tone="success" icon="check">你的账号已拥有打手身份。点击左下角「切换到打手端」即可进入工作台，使用同一账号，无需重新登录。</Notice> : null}
      {worker && !own ? (
        <Panel title="打手身份已开通"><p>无需重复提交入驻申请。服务资料、订单和收入可在打手工作台查看。</p></Panel>
      ) : editable ? (
        <div className="apply-layout">
          <form className="apply-form" onSubmit={submit} aria-label="入驻申请" noValidate>
            {own ? (
              <Notice tone="warning" icon="alert">
                {(own.status === "已撤回" ? "申请已撤回，可修改资料后重新提交。" : "请补充资料后重新提交。") + (own.reviewNote ? ` 说明：${own.reviewNote}` : "")}
              </Notice>
            ) : null}
            <ol className="apply-steps">
              <li>01 基础资料</li>
              <li className="is-done">02 服务能力</li>
              <li>03 平台审核</li>
              <li>04 开启接单</li>
            </ol>
            <Panel title="基础资料">
              <Field label="打手昵称" required>
                <TextInput name="name" value={draft.name} maxLength={24} onChange={(e) => edit({ name: e.target.value })} />
              </Field>
              <Field label="联系电话" required>
                <TextInput name="phone" type="tel" value={draft.phone} maxLength={11} onChange={(e) => edit({ phone: e.target.value })} />
              </Field>
              <Field label="主要游戏">
                <Select value={draft.game} options={options(["三角洲行动"])} onChange={(game) => edit({ game })} />
              </Field>
              <Field label="服务区服">
                <Select value={draft.server} options={options(SERVERS)} onChange={(server) => edit({ server })} />
              </Field>
              <Field label="擅长服务">
                <Select value={draft.service} options={options(serviceOptions)} onChange={(service) => edit({ service })} />
              </Field>
              <Field label="每日服务时段">
                <Select value={draft.schedule} options={options(SCHEDULES)} onChange={(schedule) => edit({ schedule })} />
              </Field>
              <Field label="服务介绍" required>
                <TextArea name="intro" value={draft.intro} maxLength={200} onChange={(e) => edit({ intro: e.target.value })} />
              </Field>
            </Panel>
            <section ref={proofSection}>
              <Panel title="资质与能力证明">
                <Field label="资质类型">
                  <Select value={draft.proofType} options={options(PROOF_TYPES)} onChange={(proofType) => edit({ proofType })} />
                </Field>
                <div className="apply-file">
                  <strong>{draft.proof || "选择段位、战绩或能力证明"}</strong>
                  <p>PNG、JPG 或 PDF，单个文件不超过 10MB。仅申请人和审核管理员可下载。</p>
                  <input
                    ref={fileInput}
                    type="file"
                    accept=".png,.jpg,.jpeg,.pdf"
                    hidden
                    aria-label="证明材料文件"
                    onChange={(e) => {
                      pickFile(e.target.files?.[0]);
                      e.target.value = "";
                    }}
                  />
                  <span className="profile-actions">
                    <Button icon="upload" disabled={reading} onClick={() => fileInput.current?.click()}>选择文件</Button>
                    {draft.proof ? <Button variant="ghost" onClick={() => edit({ proof: "", proofContent: null })}>移除</Button> : null}
                  </span>
                </div>
              </Panel>
            </section>
            <Checkbox checked={draft.agreed} onChange={(e) => edit({ agreed: e.target.checked })} label="我已阅读并同意入驻服务约定" />
            {categories.error ? <Notice tone="warning" icon="alert">{`分类读取失败：${categories.error}`}</Notice> : null}
            {problem ? <p className="apply-problem" role="alert">{problem}</p> : null}
            <Button type="submit" variant="primary" disabled={reading || !ready || !categories.ready}>
              {own ? "重新提交申请" : "提交入驻申请"}
            </Button>
          </form>
          <aside className="apply-side" aria-label="入驻须知">
            <h2>入驻须知</h2>
            <ol>
              {(["准备资料", "提交申请", "平台审核", "查看结果"] as const).map((title, index) => (
                <li key={title}>
                  <span>{`第 ${index + 1} 步`}</span> <strong>{title}</strong>
                  <p>{content[`step${index + 1}` as "step1"]}</p>
                </li>
              ))}
            </ol>
          </aside>
        </div>
      ) : own ? (
        <Panel title="我的入驻申请">
          <Summary application={own} />
          {actions.withdraw ? <Button onClick={() => setWithdrawing(true)}>撤回申请并修改</Button> : null}
        </Panel>
      ) : (
        <p role="status">正在读取…</p>
      )}
      {own && withdrawing ? <Withdraw application={own} onClose={() => setWithdrawing(false)} /> : null}
    </div>
  );
}
