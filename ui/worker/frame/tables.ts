import type { FrameTables, PageDef, ViewModule } from "../../foundation/frame";
import type { OverlayDef } from "../../foundation/overlays";
import type { WorkspacePart } from "../../foundation/workspace-data";

export const WORKSPACE_LABEL = "打手端";

export interface WorkerPageDef extends PageDef {
  group: string;
  icon: string;
}

// Pages of later work stand here with their titles, so navigation and fallbacks are real.
export const PAGES: readonly WorkerPageDef[] = [
  { id: "W01", path: "workbench", title: "工作台", group: "接单工作", icon: "dashboard", view: () => import("../views/workbench") },
  { id: "W02", path: "pool", title: "接单大厅", group: "接单工作", icon: "radar", view: () => import("../views/pool") },
  { id: "W03", path: "orders", title: "我的订单", group: "接单工作", icon: "clipboardList", view: () => import("../views/orders") },
  { id: "W04", path: "order", title: "订单工作台", group: "接单工作", icon: "timeline", view: () => import("../views/order") },
  { id: "W05", path: "chat", title: "订单沟通", group: "接单工作", icon: "messages", view: () => import("../views/messages/ChatPage") },
  { id: "W07", path: "profile", title: "服务资料", group: "我的成长", icon: "idBadge", view: () => import("../views/profile") },
  { id: "W08", path: "income", title: "收入明细", group: "资金中心", icon: "wallet", view: () => import("../views/finance/income") },
  { id: "W09", path: "withdrawals", title: "提现记录", group: "资金中心", icon: "cashMove", view: () => import("../views/finance/withdrawals") },
  { id: "W10", path: "ratings", title: "评价与申诉", group: "我的成长", icon: "messageStar", view: () => import("../views/ratings") },
  { id: "W11", path: "deposit", title: "保证金", group: "资金中心", icon: "shieldLock", view: () => import("../views/finance/deposit") },
  { id: "W12", path: "notifications", title: "消息中心", group: "我的成长", icon: "bell", view: () => import("../views/messages") },
  { id: "W13", path: "gifts", title: "收到的礼物", group: "资金中心", icon: "giftCard", view: () => import("../views/gifts") },
];

/** Navigation groups in the order of their first page. */
export const NAV_GROUPS: ReadonlyArray<{ title: string; pages: readonly WorkerPageDef[] }> = PAGES.reduce<Array<{ title: string; pages: WorkerPageDef[] }>>(
  (groups, page) => {
    const group = groups.find((entry) => entry.title === page.group);
    if (group) group.pages.push(page);
    else groups.push({ title: page.group, pages: [page] });
    return groups;
  },
  [],
);

const selects = (label: string, options: readonly string[]) => ({ label, type: "select" as const, options });
const area = (label: string) => ({ label, type: "textarea" as const });
const upload = (label: string) => ({ label, type: "upload" as const });

export const OVERLAYS: readonly OverlayDef[] = [
  { id: "logout", title: "退出登录", role: "all", kind: "confirm", submit: "确认退出", description: "退出后仍可浏览服务，订单需要重新登录查看。" },
  { id: "agreement", title: "服务协议", role: "all", kind: "modal-wide", submit: "我已阅读" },
  { id: "refund-detail", title: "退款进度", role: "all", page: "order", kind: "modal-wide", submit: "关闭" },
  { id: "attachment", title: "查看结单凭证", role: "all", page: "order", kind: "modal", submit: "关闭" },
  { id: "start-service", title: "开始服务", role: "worker", page: "order", kind: "confirm", submit: "确认开始", description: "确认已与客户沟通并准备就绪，开始后将记录服务时间。" },
  {
    id: "progress", title: "更新服务进度", role: "worker", page: "order", kind: "modal", submit: "发布进度",
    fields: [{ label: "进度百分比", type: "number" }, area("本次进展"), upload("阶段凭证")],
  },
  { id: "completion", title: "提交结单", role: "worker", page: "order", kind: "modal", submit: "提交验收", fields: [area("结单说明"), upload("结单凭证")] },
  { id: "resubmit", title: "补充结单凭证", role: "worker", page: "order", kind: "modal", submit: "重新提交", fields: [area("补充说明"), upload("补充凭证")] },
  {
    id: "postpone", title: "申请延长服务", role: "worker", page: "order", kind: "modal", submit: "提交申请",
    fields: [selects("延长时间", ["30分钟", "1小时", "2小时"]), area("延长原因")],
  },
  {
    id: "transfer", title: "申请退出或转单", role: "worker", page: "order", kind: "modal", submit: "提交申请",
    fields: [selects("申请类型", ["申请转单", "申请退出"]), area("申请原因")],
  },
  {
    id: "service-exception", title: "上报服务异常", role: "worker", page: "order", kind: "modal", submit: "上报异常",
    fields: [selects("异常类型", ["客户未到场", "网络异常", "无法继续服务"]), area("情况说明")],
  },
  { id: "notification", title: "消息详情", role: "all", page: "notifications", kind: "modal-wide", submit: "标记已读" },
  {
    id: "report-chat", title: "举报聊天内容", role: "all", page: "chat", kind: "modal", submit: "提交举报",
    fields: [selects("举报原因", ["不当言论", "诱导线下交易", "其他"]), area("说明")],
  },
  { id: "invite-teammate", title: "邀请固定队友", role: "worker", page: "order", kind: "modal", submit: "发送队友邀请" },
  {
    id: "open-teammate-seat", title: "开放队友名额", role: "worker", page: "order", kind: "confirm", submit: "开放到大厅",
    description: "确认后将取消尚未确认的队友邀请，剩余名额开放给大厅中的其他打手。已经确认的打手会保留。",
  },
  { id: "accept-order", title: "确认接单", role: "worker", page: "pool", kind: "modal", submit: "确认接单" },
  { id: "order-conflict", title: "订单已被接走", role: "worker", page: "pool", kind: "modal", submit: "返回大厅", description: "这笔订单刚刚被其他打手接走。请刷新订单大厅选择其他订单。" },
  { id: "dispatch-response", title: "处理派单邀请", role: "worker", page: "pool", kind: "modal", submit: "接受派单" },
  { id: "reject-dispatch", title: "拒绝派单", role: "worker", page: "pool", kind: "modal", submit: "确认拒绝", fields: [selects("拒绝原因", ["时间冲突", "不适合该服务", "其他"])] },
  { id: "work-status", title: "设置接单状态", role: "worker", kind: "modal", submit: "保存状态", fields: [selects("接单状态", ["可接单", "忙碌中", "休息中"])] },
  {
    id: "availability", title: "设置服务时段", role: "worker", kind: "modal", submit: "保存时段",
    fields: [selects("服务日", ["工作日", "周末", "每天"]), selects("开始时间", ["09:00", "14:00", "18:00"]), selects("结束时间", ["18:00", "22:00", "24:00"])],
  },
  { id: "qualification", title: "上传资质证明", role: "worker", page: "profile", kind: "modal", submit: "提交审核", fields: [selects("资质类型", ["游戏段位", "战绩证明", "其他"]), upload("证明材料")] },
  { id: "appeal", title: "提交申诉", role: "worker", page: "ratings", kind: "modal", submit: "提交申诉", fields: [area("申诉原因"), upload("证明材料")] },
  { id: "gift-record", title: "打赏详情", role: "worker", page: "gifts", kind: "modal-wide", submit: "关闭" },
  { id: "realname", title: "实名认证", role: "worker", kind: "modal-wide", description: "使用本人姓名和身份证号码申请支付宝身份验证，通过后才能接新单。" },
];

/** Overlays that are order actions, and the action each sends. */
export const ORDER_ACTIONS: Readonly<Record<string, string>> = {
  "accept-order": "accept",
  "dispatch-response": "respond",
  "reject-dispatch": "reject",
  "invite-teammate": "invite-teammate",
  "open-teammate-seat": "open-teammate-seat",
  "start-service": "start",
  progress: "progress",
  completion: "completion",
  resubmit: "resubmit",
  transfer: "transfer",
  postpone: "postpone",
  "service-exception": "service-exception",
};

export const ORDER_BOUND: ReadonlySet<string> = new Set([...Object.keys(ORDER_ACTIONS), "attachment", "refund-detail"]);

/** Overlays drawn by the finance host of their own views, not by the frame. */
export const FINANCE_OVERLAYS: ReadonlySet<string> = new Set(["withdraw", "payout-account", "withdraw-detail", "income-detail", "deposit-pay", "deposit-return", "deposit-detail"]);

/** Overlays whose body belongs to a view of its own; the frame shows only their dialog. */
export const OWN_BODIES: ReadonlySet<string> = new Set(["notification", "gift-record", "agreement", "invite-teammate"]);

/** Own bodies that are built: each lives in its view's folder and loads with the dialog. */
const takingBody: ViewModule = () => import("../views/pool/Taking");
const actionBody: ViewModule = () => import("../views/order/ActionBodies");
export const OVERLAY_BODIES: Readonly<Record<string, ViewModule>> = {
  "accept-order": takingBody,
  "dispatch-response": takingBody,
  "reject-dispatch": takingBody,
  "invite-teammate": takingBody,
  "open-teammate-seat": takingBody,
  "start-service": actionBody,
  progress: actionBody,
  completion: actionBody,
  resubmit: actionBody,
  attachment: () => import("../views/order/Gallery"),
  notification: () => import("../views/messages/NoticeBody"),
  // The dialog is the qualification's own; the route's overlay only opens it.
  realname: () => import("../views/realname/OpenRealname"),
  "gift-record": () => import("../views/gifts/GiftRecord"),
};

export const WORKER_PARTS: readonly WorkspacePart[] = [
  { name: "orders", path: "/api/orders" },
  { name: "workspace", path: "/api/workspace" },
  { name: "workers", path: "/api/workers", fullOnly: true },
];

export const WORKER_TABLES: FrameTables = {
  workspace: "worker",
  label: WORKSPACE_LABEL,
  pages: PAGES,
  overlays: OVERLAYS,
  orderBound: ORDER_BOUND,
  // The finance dialogs open only on the views whose host draws them.
  ownPageOnly: FINANCE_OVERLAYS,
  parts: WORKER_PARTS,
};
