import { AvatarEditor, type AvatarState } from "../../../foundation/avatar";
import { Avatar, BackToHub, Badge, Button, KeyValueList, PageHeading, Panel, formatTime } from "../../../foundation/components";
import { useFrameAccount, useFrameActions } from "../../../foundation/frame";
import { phoneText, usePhoneInfo } from "./account";
import { MyGifts } from "../gifts";
import { BalanceBlock, SpendingBlock } from "../wallet";
import { GameProfiles } from "./GameProfiles";
import type { Identity } from "./identity";

function validity(membership: Record<string, unknown>): string {
  if (membership.source === "spending" || membership.expires_at === null || membership.expires_at === undefined) return "累计消费达标，长期有效";
  return `有效期至 ${formatTime(membership.expires_at).slice(0, 10)}`;
}

/** The profile details: basic data with the avatar, game profiles and account management. */
export function Details({ identity, compact }: { identity: Identity; compact: boolean }) {
  const account = useFrameAccount();
  const { go, open, putRecord } = useFrameActions();
  const phone = usePhoneInfo();
  const applyAvatar = (state: AvatarState) => putRecord("account-avatar", { url: state.image });
  const items: Array<[string, string]> = [
    ["登录账号", identity.smsOnly ? "待设置" : identity.login],
    ["会员等级", identity.plan],
  ];
  if (identity.membership) items.push(["会员有效期", validity(identity.membership)]);

  return (
    <div className="profile-details">
      {compact ? <BackToHub go={(path, query) => go(path, Object.fromEntries(new URLSearchParams(query ?? "")))} workspace="user" /> : null}
      <PageHeading
        title="个人资料"
        subtitle="管理你的资料和服务偏好"
        actions={<Button icon="filePencil" onClick={() => open("edit-profile")}>编辑个人资料</Button>}
      />
      <Panel title="基本资料">
        <div className="profile-basic">
          <Avatar src={identity.avatar} name={identity.name} size={80} />
          <div>
            <strong className="profile-basic__name">{identity.name}</strong>
            <p className="profile-muted">{identity.line}</p>
            <Badge tone="blue">{identity.plan}</Badge>
          </div>
          <AvatarEditor
            workspace="user"
            accountId={String(account.id)}
            onState={applyAvatar}
            renderCurrent={(state) => <Avatar src={state?.image ?? identity.avatar} name="当前已保存头像" size={112} />}
          />
        </div>
        <KeyValueList items={items} />
      </Panel>
      <Panel title="钱包与打赏">
        <div className="profile-money">
          <BalanceBlock />
          <SpendingBlock />
        </div>
        <MyGifts />
      </Panel>
      <GameProfiles />
      <Panel title="账号管理">
        <KeyValueList items={[["手机号", phoneText(phone)]]} />
        <div className="profile-actions">
          <Button icon="key" onClick={() => open("account-credentials")}>{identity.smsOnly ? "设置账号和密码" : "修改账号和密码"}</Button>
          <Button icon="phone" onClick={() => open("bind-phone")}>绑定或更换手机号</Button>
          <Button icon="logout" variant="ghost" onClick={() => open("logout")}>退出登录</Button>
        </div>
      </Panel>
    </div>
  );
}
