import type { FrameTables, PageDef, ViewModule } from "../../foundation/frame";
import type { OverlayDef } from "../../foundation/overlays";
import type { WorkspacePart } from "../../foundation/workspace-data";
import { WORKSPACE_LABEL } from "./rules";

export type PlayerPageDef = PageDef;

// Each page's view is a folder under player/views/, loaded the first time the page is shown.
export const PAGES: readonly PlayerPageDef[] = [
  { id: "U01", path: "hall", title: "服务大厅", view: () => import("../views/hall") },
  { id: "U02", path: "service", title: "服务详情", view: () => import("../views/service") },
  { id: "U03", path: "checkout", title: "确认订单", view: () => import("../views/checkout") },
  { id: "U04", path: "payment", title: "支付结果", view: () => import("../views/payment") },
  { id: "U05", path: "workers", title: "实力打手", view: () => import("../views/workers") },
  { id: "U06", path: "worker", title: "打手主页", view: () => import("../views/worker") },
  { id: "U07", path: "orders", title: "我的订单", view: () => import("../views/orders") },
  { id: "U08", path: "order", title: "订单详情", view: () => import("../views/order") },
  { id: "U09", path: "chat", title: "订单沟通", view: () => import("../views/messages/ChatPage") },
  { id: "U10", path: "aftersales", title: "售后中心", view: () => import("../views/aftersales") },
  { id: "U11", path: "favorites", title: "收藏与评价", view: () => import("../views/favorites") },
  { id: "U12", path: "notifications", title: "消息中心", view: () => import("../views/messages") },
  { id: "U13", path: "profile", title: "个人资料", view: () => import("../views/profile") },
  { id: "U14", path: "benefits", title: "会员与优惠", view: () => import("../views/activity") },
  { id: "U17", path: "play-menu", title: "玩法菜单", view: () => import("../views/play-menu") },
  { id: "U18", path: "application", title: "打手入驻申请", view: () => import("../views/apply") },
];

const selects = (label: string, options: readonly string[]) => ({ label, type: "select" as const, options });
const area = (label: string) => ({ label, type: "textarea" as const });
const upload = (label: string) => ({ label, type: "upload" as const });

export const OVERLAYS: readonly OverlayDef[] = [
  { id: "logout", title: "退出登录", role: "all", page: "profile", kind: "confirm", submit: "确认退出", description: "退出后仍可浏览服务，订单需要重新登录查看。" },
  { id: "agreement", title: "服务协议", role: "all", page: "login", kind: "modal-wide", submit: "我已阅读" },
  {
    id: "game-profile", title: "添加游戏档案", role: "user", page: "profile", kind: "modal", submit: "保存档案",
    fields: [{ label: "游戏昵称" }, { label: "游戏 UID" }, selects("平台", ["PC端", "移动端"]), selects("服务区", ["QQ区", "微信区"])],
  },
  { id: "edit-profile", title: "编辑个人资料", role: "user", page: "profile", kind: "modal", submit: "保存修改", fields: [{ label: "昵称" }, { label: "个性签名" }] },
  { id: "account-credentials", title: "账号和密码", role: "user", page: "profile", kind: "modal", submit: "保存账号和密码" },
  { id: "bind-phone", title: "更换手机号码", role: "user", page: "profile", kind: "modal", submit: "确认更换", fields: [{ label: "新手机号码" }, { label: "验证码" }] },
  { id: "coupon", title: "选择优惠券", role: "user", page: "checkout", kind: "modal", submit: "使用优惠券" },
  {
    id: "schedule", title: "预约服务时间", role: "user", page: "checkout", kind: "modal", submit: "确认预约",
    fields: [{ label: "服务日期", type: "date" }, selects("开始时间", ["18:00", "19:00", "20:00", "21:00"])],
  },
  { id: "renewal", title: "一键续单", role: "user", page: "order", kind: "modal", submit: "确认付款" },
  { id: "payment", title: "订单支付", role: "user", page: "checkout", kind: "modal", submit: "确认支付" },
  { id: "payment-failed", title: "支付未完成", role: "user", page: "payment", kind: "modal", submit: "重新支付", description: "本次支付未完成。订单保留15分钟，你可以重新支付或取消订单。" },
  {
    id: "cancel-order", title: "取消订单", role: "user", page: "order", kind: "modal", submit: "确认取消",
    fields: [selects("取消原因", ["时间安排有变", "选错服务", "等待时间较长", "其他原因"]), area("补充说明")],
  },
  { id: "acceptance", title: "确认服务验收", role: "user", page: "order", kind: "confirm", submit: "确认验收", description: "请先查看结单凭证。验收后该订单进入已完成；个人收入按已配置规则结算。" },
  {
    id: "reject-completion", title: "要求补充凭证", role: "user", page: "order", kind: "modal", submit: "退回补充",
    fields: [selects("补充类型", ["补交凭证", "补充服务"]), area("补充要求")],
  },
  {
    id: "refund", title: "申请退款", role: "user", page: "aftersales", kind: "modal", submit: "提交申请",
    fields: [selects("退款原因", ["未按约定服务", "服务中断", "其他原因"]), { label: "申请金额", type: "number" }, area("问题描述"), upload("补充凭证")],
  },
  {
    id: "complaint", title: "投诉与平台介入", role: "user", page: "aftersales", kind: "modal", submit: "提交投诉",
    fields: [selects("问题类型", ["服务态度", "服务质量", "订单纠纷"]), area("问题说明"), upload("上传凭证")],
  },
  { id: "refund-detail", title: "退款进度", role: "user", page: "aftersales", kind: "modal-wide", submit: "关闭" },
  { id: "review", title: "评价本次服务", role: "user", page: "order", kind: "modal", submit: "发布评价", fields: [{ label: "服务评价", type: "rating" }, area("评价内容")] },
  { id: "remove-favorite", title: "取消收藏", role: "user", page: "favorites", kind: "confirm", submit: "取消收藏", description: "取消后仍可通过打手大厅找到该打手。" },
  { id: "membership", title: "开通会员", role: "user", page: "benefits", kind: "modal", submit: "确认开通" },
  { id: "notification", title: "消息详情", role: "all", page: "notifications", kind: "modal-wide", submit: "标记已读" },
  { id: "attachment", title: "查看结单凭证", role: "all", page: "order", kind: "modal", submit: "关闭" },
  {
    id: "report-chat", title: "举报聊天内容", role: "all", page: "chat", kind: "modal", submit: "提交举报",
    fields: [selects("举报原因", ["不当言论", "诱导线下交易", "其他"]), area("说明")],
  },
  { id: "application-submit", title: "提交入驻资料", role: "user", page: "application", kind: "confirm", submit: "确认提交", description: "请核对资料后提交平台审核。" },
  { id: "application-status", title: "入驻审核进度", role: "user", page: "application", kind: "modal-wide", submit: "关闭" },
  { id: "spending-ranking", title: "老板消费日榜", role: "user", page: "hall", kind: "modal", submit: "关闭" },
  { id: "gift-send", title: "送礼物", role: "user", page: "worker", kind: "modal", submit: "确认赠送" },
  { id: "gift-record", title: "打赏详情", role: "all", page: "profile", kind: "modal-wide", submit: "关闭" },
  { id: "buyer-wallet", title: "账户余额", role: "user", page: "profile", kind: "modal-wide" },
];

/** Overlays that act on one order and carry it in the route. */
export const ORDER_BOUND: ReadonlySet<string> = new Set(["payment", "renewal", "acceptance", "cancel-order", "reject-completion", "refund", "complaint", "attachment", "review", "refund-detail", "payment-failed"]);

/** Overlays that are order actions of the same name. */
export const ORDER_ACTIONS = new Set(["payment", "renewal", "acceptance", "cancel-order", "reject-completion", "refund", "complaint"]);

/** Overlays whose body belongs to a view of its own; the frame shows only their dialog. */
export const OWN_BODIES: ReadonlySet<string> = new Set([
  "buyer-wallet", "renewal", "cancel-order", "bind-phone", "account-credentials", "payment", "remove-favorite", "notification",
  "coupon", "membership", "spending-ranking", "application-submit", "application-status", "gift-send", "gift-record",
  "attachment", "refund-detail", "acceptance", "payment-failed",
]);

/** Own bodies that are built: each lives in its view's folder and loads with the dialog. */
export const OVERLAY_BODIES: Readonly<Record<string, ViewModule>> = {
  "remove-favorite": () => import("../views/favorites/RemoveFavorite"),
  "spending-ranking": () => import("../views/hall/SpendingRanking"),
  payment: () => import("../views/checkout/OrderPayment"),
  "payment-failed": () => import("../views/payment/PaymentFailed"),
  "account-credentials": () => import("../views/profile/Credentials"),
  "bind-phone": () => import("../views/profile/BindPhone"),
  "application-submit": () => import("../views/apply/SubmitConfirm"),
  "application-status": () => import("../views/apply/StatusOverlay"),
  "cancel-order": () => import("../views/aftersales/CancelOrder"),
  "refund-detail": () => import("../views/aftersales/RefundDetail"),
  renewal: () => import("../views/order/Renewal"),
  attachment: () => import("../views/order/Evidence"),
  acceptance: () => import("../views/order/Acceptance"),
  coupon: () => import("../views/checkout/CouponChoice"),
  membership: () => import("../views/activity/MembershipPurchase"),
  "buyer-wallet": () => import("../views/wallet/WalletDialog"),
  "gift-send": () => import("../views/gifts/GiftSend"),
  "gift-record": () => import("../views/gifts/GiftRecord"),
  notification: () => import("../views/messages/NoticeBody"),
};

export const PLAYER_PARTS: readonly WorkspacePart[] = [
  { name: "orders", path: "/api/orders" },
  { name: "workspace", path: "/api/workspace" },
  { name: "workers", path: "/api/workers", fullOnly: true },
  { name: "catalog", path: "/api/catalog", fullOnly: true },
];

export const PLAYER_TABLES: FrameTables = {
  workspace: "user",
  label: WORKSPACE_LABEL,
  pages: PAGES,
  overlays: OVERLAYS,
  orderBound: ORDER_BOUND,
  ownPageOnly: new Set(["application-submit", "application-status"]),
  parts: PLAYER_PARTS,
};

export interface NavEntry {
  label: string;
  page: string;
  icon: string;
}

export const NAV_GROUPS: ReadonlyArray<{ title: string; entries: readonly NavEntry[] }> = [
  {
    title: "发现",
    entries: [
      { label: "首页", page: "hall", icon: "home" },
      { label: "服务大厅", page: "service", icon: "storefront" },
      { label: "实力打手", page: "workers", icon: "users" },
      { label: "玩法菜单", page: "play-menu", icon: "gamepad" },
      { label: "活动中心", page: "benefits", icon: "giftCard" },
    ],
  },
  {
    title: "我的服务",
    entries: [
      { label: "我的订单", page: "orders", icon: "orders" },
      { label: "消息中心", page: "notifications", icon: "bell" },
      { label: "个人中心", page: "profile", icon: "userCircle" },
    ],
  },
  {
    title: "更多服务",
    entries: [
      { label: "收藏与评价", page: "favorites", icon: "heart" },
      { label: "售后中心", page: "aftersales", icon: "lifebuoy" },
      { label: "打手入驻", page: "application", icon: "usercheck" },
    ],
  },
];
