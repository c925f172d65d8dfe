import { RealnameBanner } from "../realname/Banner";
import { AvatarEditor } from "../../../foundation/avatar";
import { Avatar, BackToHub, Badge, Button, KeyValueList, PageHeading, Panel, useMobileLayout } from "../../../foundation/components";
import { useFrameAccount, useFrameActions, useRecord } from "../../../foundation/frame";
import { depositMet, usePeople, useQualification } from "../../frame";
import { phoneText, usePhoneInfo } from "../../../player/views/profile/account";
import { PublicProfile } from "./PublicProfile";
import { RequestsPanel } from "./RequestsPanel";
import "./profile.css";

const yuanText = (value: unknown) => (typeof value === "number" && Number.isInteger(value) ? `¥ ${(value / 100).toFixed(2)}` : "—");

function savedField(saved: unknown, label: string): string {
  const row = saved && typeof saved === "object" ? (saved as Record<string, unknown>) : null;
  const value = row?.[label];
  return typeof value === "string" ? value : "";
}

function useTakingFacts(): Array<[string, string]> {
  const q = useQualification();
  const people = usePeople();
  const account = useFrameAccount();
  const availability = useRecord("availability");
  const me = people.find((person) => String(person.id) === String(account.id));
  const state = q.state;
  const usable = state !== null && !q.error;
  let deposit = "状态待核验";
  if (usable) {
    const exempt = state.depositExempt === true;
    const met = depositMet(state);
    deposit = `${exempt ? `后台已设免押金${met ? "" : ` · ${String(state.depositStatus ?? "")}`}` : met ? "已足额缴纳" : String(state.depositStatus ?? "")} · 押金余额 ${yuanText(state.depositBalanceCents)}`;
  }
  let eligibility = "正在核验";
  if (q.ready && state) eligibility = state.depositExempt === true ? "实名认证已通过，免押金资格已核验" : "实名认证及保证金均已达标";
  else if (q.error) eligibility = q.error;
  else if (state && typeof state.acceptanceBlockedReason === "string" && state.acceptanceBlockedReason) eligibility = state.acceptanceBlockedReason;
  const day = savedField(availability, "服务日");
  const start = savedField(availability, "开始时间");
  const end = savedField(availability, "结束时间");
  return [
    ["接单状态", typeof me?.status === "string" && me.status ? me.status : "暂未读取接单状态"],
    ["保证金", deposit],
    ["接单资格", eligibility],
    ["服务日", day || "未设置"],
    ["时间段", start && end ? `${start} – ${end}` : "未设置"],
  ];
}

/** "服务资料": the worker's basic data, public profile, taking settings and qualification proofs. */
export function ServiceProfile() {
  const mobile = useMobileLayout();
  const account = useFrameAccount();
  const { go, open, refresh } = useFrameActions();
  const q = useQualification();
  const people = usePeople();
  const phone = usePhoneInfo();
  const saved = useRecord("edit-profile");
  const facts = useTakingFacts();
  const me = people.find((person) => String(person.id) === String(account.id));
  const accountName = typeof account.name === "string" ? account.name : "";
  const username = typeof account.username === "string" ? account.username : accountName;
  const name = String(me?.name || savedField(saved, "昵称") || accountName || "打手");
  const line = String(me?.publicBio || savedField(saved, "个性签名") || username);
  const image = typeof me?.image === "string" ? me.image : typeof me?.avatar === "string" ? me.avatar : undefined;
  const epoch = typeof account.workerIdentityEpoch === "number" ? account.workerIdentityEpoch : 0;
  return (
    <div className="wprofile">
      {mobile ? <BackToHub go={(path, query) => go(path, Object.fromEntries(new URLSearchParams(query ?? "")))} workspace="worker" /> : null}
      <PageHeading
        title="服务资料"
        subtitle="管理个人资料与服务时段，接单类型由后台设置"
        actions={<Button icon="clock" onClick={() => open("availability")}>编辑服务时段</Button>}
      />
      <RealnameBanner />
      <Panel title="基本资料">
        <div className="wprofile-basic">
          <Avatar src={image} name={name} size={80} />
          <div>
            <strong className="wprofile-basic__name">{name}</strong>
            <p className="wprofile-muted">{line}</p>
            {q.verified ? <Badge tone="green">已实名认证</Badge> : <Badge tone="amber">入驻打手 · 待实名认证</Badge>}
          </div>
          <AvatarEditor
            workspace="worker"
            accountId={String(account.id)}
            epoch={epoch}
            onState={() => refresh()}
            renderCurrent={(state) => <Avatar src={state?.image ?? image} name="当前已保存头像" size={112} />}
          />
        </div>
        <KeyValueList items={[["账号", username], ["身份", "打手"], ["绑定手机", phoneText(phone)]]} />
      </Panel>
      <PublicProfile />
      <Panel title="接单设置" extra={<Button onClick={() => open("work-status")}>设置状态</Button>}>
        <KeyValueList items={facts} />
      </Panel>
      <Panel title="账号管理">
        <Button icon="logout" variant="ghost" onClick={() => open("logout")}>退出登录</Button>
      </Panel>
      <RequestsPanel kind="资质审核" action={<Button icon="upload" onClick={() => open("qualification")}>上传资质证明</Button>} />
    </div>
  );
}
