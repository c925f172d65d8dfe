import { useMemo } from "react";
import { AccountHub, type HubGroup } from "../../../foundation/components";
import { rowsOf, useFrameAccount, useFrameActions, useOrders, useRecord, useWorkspaceRecord } from "../../../foundation/frame";
import { routeHref } from "../../../foundation/routing";
import { WorkspaceSwitch } from "../../../foundation/session";
import { UpdateControl } from "../../../foundation/update";
import { depositMet, usePeople, useQualification, useWorkerActions } from "../../frame";
import { hubCurrentOrder } from "./hub";

function queryOf(query?: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(query ?? ""));
}

/** The worker's functions in groups: the profile page of the compact layout. */
export function AccountHubView() {
  const account = useFrameAccount();
  const { go, open } = useFrameActions();
  const { performNext } = useWorkerActions();
  const q = useQualification();
  const people = usePeople();
  const orders = useOrders();
  const workspace = useWorkspaceRecord();
  const saved = useRecord("edit-profile");
  const actor = typeof account.name === "string" ? account.name : "";
  const me = people.find((person) => String(person.id) === String(account.id)) ?? null;
  const savedName = saved && typeof saved === "object" ? (saved as Record<string, unknown>)["昵称"] : undefined;
  const name = String(me?.name || savedName || actor || "打手");
  const current = useMemo(() => hubCurrentOrder(orders, actor), [orders, actor]);

  const chips = !q.state || q.error
    ? ["资格待核验"]
    : [q.verified ? "已实名认证" : "待实名认证", q.state.depositExempt === true ? "免押金已生效" : depositMet(q.state) ? "保证金已达标" : "保证金待处理"];

  const groups: HubGroup[] = [
    {
      title: "接单工作", tone: "violet", cards: [
        { icon: "dashboard", title: "工作台", path: "worker/workbench" },
        { icon: "radar", title: "接单大厅", path: "worker/pool" },
        { icon: "clipboardList", title: "我的订单", path: "worker/orders" },
        current
          ? { icon: "timeline", title: "当前订单", path: "worker/order", query: `order=${encodeURIComponent(String(current.id))}` }
          : { icon: "timeline", title: "当前订单", path: "worker/orders" },
        current
          ? { icon: "messages", title: "订单沟通", path: "worker/chat", query: `order=${encodeURIComponent(String(current.id))}` }
          : { icon: "messages", title: "订单沟通", path: "worker/chat", query: "channel=support" },
      ],
    },
    {
      title: "资金中心", tone: "amber", cards: [
        { icon: "wallet", title: "收入明细", path: "worker/income" },
        { icon: "cashMove", title: "提现记录", path: "worker/withdrawals" },
        { icon: "shieldLock", title: "保证金", path: "worker/deposit" },
        { icon: "giftCard", title: "收到的礼物", path: "worker/gifts" },
      ],
    },
    {
      title: "成长与设置", tone: "blue", cards: [
        { icon: "messageStar", title: "评价与申诉", path: "worker/ratings" },
        { icon: "bell", title: "消息中心", path: "worker/notifications" },
        { icon: "idBadge", title: "服务资料", path: "worker/profile", query: "section=details" },
      ],
    },
  ];

  const next = q.next;
  return (
    <AccountHub
      workspace="worker"
      name={name}
      subtitle={typeof account.username === "string" ? account.username : undefined}
      avatar={typeof me?.avatar === "string" ? me.avatar : typeof me?.image === "string" ? me.image : undefined}
      chips={chips}
      switchControl={<WorkspaceSwitch />}
      primaryAction={{
        label: next.label,
        onClick: () => (next.target === "profile" ? go("worker/profile", { section: "details" }) : performNext()),
      }}
      groups={groups}
      unseenNotices={rowsOf(workspace.notices).filter((notice) => !notice.seen).length}
      updateEntry={<UpdateControl />}
      onLogout={() => open("logout")}
      go={(path, query) => go(path, queryOf(query))}
      routeHref={routeHref}
    />
  );
}
