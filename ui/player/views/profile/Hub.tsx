import { AccountHub, type HubGroup } from "../../../foundation/components";
import { rowsOf, useFrameActions, useWorkspaceRecord } from "../../../foundation/frame";
import { routeHref } from "../../../foundation/routing";
import { WorkspaceSwitch } from "../../../foundation/session";
import { UpdateControl } from "../../../foundation/update";
import type { Identity } from "./identity";

const GROUPS: readonly HubGroup[] = [
  {
    title: "服务与活动", tone: "violet", cards: [
      { icon: "bolt", title: "快速下单", path: "user/checkout" },
      { icon: "home", title: "首页", path: "user/hall" },
      { icon: "storefront", title: "服务大厅", path: "user/hall", query: "view=services" },
      { icon: "users", title: "实力打手", path: "user/workers" },
      { icon: "gamepad", title: "玩法菜单", path: "user/play-menu" },
      { icon: "giftCard", title: "活动中心", path: "user/benefits" },
    ],
  },
  {
    title: "订单与服务", tone: "blue", cards: [
      { icon: "orders", title: "我的订单", path: "user/orders" },
      { icon: "bell", title: "消息中心", path: "user/notifications" },
      { icon: "heart", title: "收藏与评价", path: "user/favorites" },
      { icon: "lifebuoy", title: "售后中心", path: "user/aftersales" },
      { icon: "usercheck", title: "打手入驻", path: "user/application" },
    ],
  },
  {
    title: "账号设置", tone: "green", cards: [
      { icon: "userCircle", title: "个人资料", path: "user/profile", query: "section=details" },
      { icon: "key", title: "账号和密码", path: "user/profile", query: "section=details&overlay=account-credentials" },
    ],
  },
];

/** The player's functions in groups: the profile page of the compact layout. */
export function Hub({ identity }: { identity: Identity }) {
  const { go, open } = useFrameActions();
  const workspace = useWorkspaceRecord();
  return (
    <AccountHub
      workspace="user"
      name={identity.name}
      subtitle={identity.line}
      avatar={identity.avatar}
      chips={[identity.plan]}
      switchControl={<WorkspaceSwitch />}
      groups={GROUPS}
      unseenNotices={rowsOf(workspace.notices).filter((notice) => !notice.seen).length}
      updateEntry={<UpdateControl />}
      onLogout={() => open("logout")}
      go={(path, query) => go(path, Object.fromEntries(new URLSearchParams(query ?? "")))}
      routeHref={routeHref}
    />
  );
}
