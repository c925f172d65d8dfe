// The transition table and `apply`, the one write path of every order.
#include <algorithm>

#include "ledger/ledger.h"
#include "market/caller.h"
#include "orders/order_row.h"

namespace orvex::orders {

// Per-call state for one transition. The references point at the loaded order and the open
// connection, so every write an effect makes lands in the unit that `apply` commits. Log lines and
// notices are only collected here; `apply` writes them after the order row has been saved.
struct Ctx {
  Orders& self;
  timers::Timers& timers;
  payments::Payments& payments;
  const Settings& settings;
  store::Connection& conn;
  Order& o;
  const Actor& actor;
  unsigned relation;
  const http::Json& body;
  std::int64_t now;
  // Buffered until `apply` has saved the order, so a guard or effect that refuses leaves no notice
  // behind.
  std::vector<OrderNotice> notices;
  std::vector<std::pair<std::string, std::string>> history;  // label, detail

  void log(std::string label, std::string detail) { history.emplace_back(std::move(label), std::move(detail)); }
  // Player notices go to the order's owning account (`o.accountId`) and carry the order id and the
  // transition's time.
  void notifyPlayer(std::string title, std::string text) {
    notices.push_back({o.accountId, "user", std::move(title), std::move(text), o.id, now});
  }
  void notifyWorker(std::int64_t workerId, std::string title, std::string text) {
    notices.push_back({workerId, "worker", std::move(title), std::move(text), o.id, now});
  }
  // Only participants whose status is "accepted" are told; invited workers and a pending reserved
  // teammate get nothing.
  void notifyCrew(const std::string& title, const std::string& text) {
    for (const auto& p : o.participants)
      if (p.status == "accepted") notifyWorker(p.workerId, title, text);
  }
};

using Check = std::function<std::optional<http::Response>(Ctx&)>;

// One row of the transition table. `apply` takes the first row whose event matches, whose `who`
// shares a bit with the actor's relation, and whose `from` holds the order's status. Guard, then
// effect, run in that order, and a non-empty `to` then overwrites whatever status the effect set.
struct Transition {
  std::vector<std::string_view> from;  // empty: any status
  std::string_view event;
  unsigned who;
  Check guard;      // refuses without side effects
  // When `to` is set, the status an effect wrote is replaced. For example, "refund-failed" sets
  // "退款失败" both ways, and the "refund" row lands on "售后中" whatever openAfterSale left.
  std::string_view to;  // "" when the effect decides
  Check effect;     // may still refuse (a payment the balance does not cover); then nothing is kept
};

// Static helpers that reach the private members of `Orders` through `c.self` (pricer, auth,
// catalog, the deposit rule). The table's rows and the anonymous-namespace helpers share them.
struct Orders::Impl {
  static const std::vector<Transition>& table();
  static std::optional<http::Response> markPaid(Ctx& c, bool zero);
  static void recrew(Ctx& c);
  static std::optional<http::Response> settleIncome(Ctx& c);
  static std::optional<http::Response> freezeIncome(Ctx& c, std::int64_t afterSaleId);
  static void unfreezeIncome(Ctx& c, const std::string& reference);
  static std::optional<http::Response> openAfterSale(Ctx& c, std::string kind, std::string category, std::string note,
                                                     std::int64_t requestedCents, const std::vector<EvidenceFile>& files);
  static std::int64_t refundable(Ctx& c);
  static std::optional<http::Response> qualified(Ctx& c, std::int64_t workerId);
  static std::string workerName(Ctx& c, std::int64_t workerId);
  // Runs only when the order has a coupon and a release hook was supplied. Otherwise it does
  // nothing, so callers can call it on any cancel path.
  static void releaseCoupon(Ctx& c) {
    if (c.o.couponId && c.self.pricer_.releaseCoupon) c.self.pricer_.releaseCoupon(c.conn, c.o.id);
  }
};

namespace {

// Statuses in which seats can still be filled. `relationOf` grants kPool only in these same two
// statuses.
const std::vector<std::string_view> kOpenSeat = {"待接单", "待打手确认"};
// Statuses from which the owner may ask for a refund or complain. "已完成" is further limited by the
// window check in afterSaleRequest.
const std::vector<std::string_view> kRefundable = {"待接单", "待打手确认", "已接单", "服务中", "待验收", "待补充凭证", "已完成"};
const std::vector<std::string_view> kCancellable = {"待付款", "待接单", "待打手确认", "已接单"};

// A Check that returns nullopt lets the transition go on. Any response stops it, and `apply`
// returns that response.
std::optional<http::Response> ok() { return std::nullopt; }

// Yields the trimmed string, or an empty string when the key is missing or holds a non-string.
// Callers treat empty as "not given".
std::string text(const http::Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? http::trimSpaces(it->get<std::string>()) : std::string();
}

// A required label field with a length limit, or one of fixed options.
std::optional<http::Response> needText(const http::Json& body, const char* key, size_t maxChars, std::string& out) {
  // Missing, null and all-space values give the same "missing" error. A non-string gives "type",
  // and an over-long one gives "value". Length is counted in UTF-8 characters, not bytes.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return http::invalid({{key, std::string("请填写") + key, "missing"}});
  if (!it->is_string()) return http::invalid({{key, std::string(key) + "格式不正确", "type"}});
  out = http::trimSpaces(it->get<std::string>());
  if (out.empty()) return http::invalid({{key, std::string("请填写") + key, "missing"}});
  if (http::utf8Length(out) > maxChars)
    return http::invalid({{key, std::string(key) + "不能超过" + std::to_string(maxChars) + "个字符", "value"}});
  return ok();
}

// The option list is checked after needText with a 40-character cap. The value must then equal one
// option exactly after trimming, so " 1小时 " is accepted as "1小时".
std::optional<http::Response> needChoice(const http::Json& body, const char* key, std::vector<std::string_view> options,
                                         std::string& out) {
  if (auto bad = needText(body, key, 40, out)) return bad;
  if (std::find(options.begin(), options.end(), out) == options.end())
    return http::invalid({{key, std::string(key) + "不在可选范围内", "value"}});
  return ok();
}

// Three outcomes. nullopt means absent or null, -1 means present but malformed, and otherwise the
// id. Callers reject anything not positive.
std::optional<std::int64_t> idField(const http::Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    // At most 18 digits always fits in int64 (its maximum has 19 digits), so `stoll` cannot
    // overflow. "-5", "+5", "" and "5a" all give -1.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(s);
  }
  return -1;
}

// The reservation's invitation id the dialog saw must still be the current one.
std::optional<http::Response> sameInvitation(Ctx& c) {
  auto it = c.body.find("expectedInvitationId");
  std::optional<std::string> expected;
  if (it != c.body.end() && it->is_string()) expected = it->get<std::string>();
  else if (it != c.body.end() && !it->is_null()) return http::invalid({{"expectedInvitationId", "邀请编号格式不正确", "type"}});
  std::optional<std::string> current;
  if (c.o.reservation) current = c.o.reservation->invitationId;
  if (expected != current) return http::fail(409, "队友邀请已变化，请刷新订单后重试。");
  return ok();
}

// "pending" is the one reservation state in which the teammate can still answer.
bool isPending(const Order& o) { return o.reservation && o.reservation->status == "pending"; }

// Called after the leader is already a participant. The checks therefore also stop the leader, the
// order's owner, or any current participant from being chosen.
std::optional<http::Response> reserveTeammate(Ctx& c, std::int64_t leaderId, const std::string& leaderName) {
  auto teammate = idField(c.body, "teammateId");
  if (!teammate || *teammate <= 0) return http::invalid({{"teammateId", "请先选择一位固定队友", "missing"}});
  if (*teammate == leaderId || c.o.participant(*teammate) || *teammate == c.o.accountId)
    return http::fail(409, "不能邀请该打手作为固定队友");
  if (auto bad = Orders::Impl::qualified(c, *teammate)) return http::fail(409, "该队友暂不满足本单接单条件");
  // A new invitation id replaces any earlier reservation outright. sameInvitation compares clients
  // against this id.
  c.o.reservation = Reservation{"TI" + market::randomHex(6), leaderId, leaderName, *teammate,
                                Orders::Impl::workerName(c, *teammate), "pending", c.now + c.settings.reservationMs};
  // The timer is keyed by order id alone, because an order holds at most one reservation.
  c.timers.schedule(c.conn, "reservation_expiry", c.o.id, c.o.reservation->expiresMs);
  c.log("已邀请固定队友", c.o.reservation->teammateName + " · 名额锁定5分钟");
  c.notifyWorker(*teammate, "收到队友邀请", leaderName + " 邀请你一起服务订单 " + c.o.id + "，请在5分钟内确认。");
  return ok();
}

// With acceptanceHours of 0 or less, no timer is set, and the order waits for the owner or the
// office.
void scheduleAutoAcceptance(Ctx& c) {
  if (c.o.rules.acceptanceHours > 0)
    c.timers.schedule(c.conn, "auto_acceptance", c.o.id, c.now + c.o.rules.acceptanceHours * kHourMs);
}

// Shared by first completion and resubmission. Each call inserts a new completion row with its
// files, sets progress to 100, and restarts the auto-acceptance timer.
std::optional<http::Response> complete(Ctx& c, const char* descriptionKey, const char* label) {
  std::string description;
  if (auto bad = needText(c.body, descriptionKey, 500, description)) return bad;
  // Completion takes its evidence with bounds 1 and 3. After-sale requests call readFiles with 0
  // and 3.
  auto files = readFiles(c.body, 1, 3, true);
  if (!files.ok()) return files.failure();
  c.conn.prepare("INSERT INTO order_completions (order_id, worker_name, description, created_ms) VALUES (?, ?, ?, ?)")
      .bind(1, c.o.id)
      .bind(2, c.actor.name)
      .bind(3, description)
      .bind(4, c.now)
      .run();
  storeFiles(c.conn, c.o.id, "completion", c.conn.lastInsertId(), *files, c.now);
  c.o.progress = 100;
  c.o.endedMs = c.now;
  c.log(label, "等待客户验收");
  c.notifyPlayer("打手已提交结单，请验收", "订单 " + c.o.id + " 的打手已提交结单凭证，请查看并确认验收。");
  scheduleAutoAcceptance(c);
  return ok();
}

// The timer is cancelled first, because this runs for owner, office and auto acceptance alike. A
// still-pending "auto_acceptance" would otherwise fire against an order that is already "已完成".
std::optional<http::Response> accept(Ctx& c, const char* label) {
  c.timers.cancel(c.conn, "auto_acceptance", c.o.id);
  c.o.acceptedMs = c.now;
  c.log(label, "订单已完成");
  // If settlement refuses (no accepted crew, or a settlement already posted), the whole acceptance
  // is refused, status included.
  if (auto bad = Orders::Impl::settleIncome(c)) return bad;
  c.notifyCrew("订单已验收", "订单 " + c.o.id + " 已验收，收入进入结算期。");
  return ok();
}

// `kind` is stored as given ("postpone", "transfer", or anything else, which is treated as an
// exception). `type` is the human label that is logged.
std::optional<http::Response> fulfilmentRequest(Ctx& c, const char* kind) {
  std::string type, note;
  std::optional<std::int64_t> minutes;
  if (std::string_view(kind) == "postpone") {
    std::string choice;
    if (auto bad = needChoice(c.body, "延长时间", {"30分钟", "1小时", "2小时"}, choice)) return bad;
    if (auto bad = needText(c.body, "延长原因", 200, note)) return bad;
    // The choice was already limited to the three options, so anything that is not "30分钟" or "1小时"
    // is "2小时", giving 120.
    minutes = choice == "30分钟" ? 30 : choice == "1小时" ? 60 : 120;
    type = "申请延期";
  } else if (std::string_view(kind) == "transfer") {
    if (auto bad = needChoice(c.body, "申请类型", {"申请转单", "申请退出"}, type)) return bad;
    if (auto bad = needText(c.body, "申请原因", 200, note)) return bad;
  } else {
    std::string what;
    if (auto bad = needChoice(c.body, "异常类型", {"客户未到场", "网络异常", "无法继续服务"}, what)) return bad;
    if (auto bad = needText(c.body, "情况说明", 200, note)) return bad;
    type = "服务异常 · " + what;
  }
  // Only a request row and a log line are written. The order's status and timers are untouched
  // until the office resolves the request.
  auto st = c.conn.prepare("INSERT INTO order_requests (order_id, kind, type, worker_id, worker_name, minutes, note, "
                           "created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, c.o.id).bind(2, kind).bind(3, type).bind(4, c.actor.accountId).bind(5, c.actor.name);
  // minutes is set only for postpone. The other kinds store NULL.
  if (minutes) st.bind(6, *minutes);
  else st.bind(6, nullptr);
  st.bind(7, note).bind(8, c.now).run();
  c.log(type, c.actor.name + " · 待平台处理");
  return ok();
}

// Two paths depend on crew. With any accepted worker, the cancel becomes an after-sale for review.
// Without one, it closes at once, or it refunds if the order was paid.
std::optional<http::Response> cancelOrder(Ctx& c) {
  if (c.o.serviceStarted || c.o.progress > 0) return http::fail(409, "服务已开始，不能取消订单");
  if (c.o.cancellation) return http::fail(409, "该订单已提交过取消申请");
  // The client must echo the kind it was shown. A worker accepting between the dialog and the
  // submit flips "automatic" to "aftersale" and gives 409 instead of a silent change of path.
  std::string kind = c.o.acceptedCount() > 0 ? "aftersale" : "automatic";
  std::string expected = text(c.body, "expectedKind");
  if (expected != "automatic" && expected != "aftersale")
    return http::invalid({{"expectedKind", "取消方式须为 automatic 或 aftersale", "value"}});
  if (expected != kind) return http::fail(409, "接单或付款情况已变化，请重新确认当前取消方式。");
  // Falls back from "reason" to "取消原因", then to a default. The length error is reported under
  // "note" even when the reason is the part that is too long.
  std::string reason = text(c.body, "reason");
  if (reason.empty()) reason = text(c.body, "取消原因");
  std::string note = text(c.body, "note");
  if (reason.empty()) reason = "时间安排有变";
  if (http::utf8Length(reason) > 40 || http::utf8Length(note) > 200)
    return http::invalid({{"note", "补充说明不能超过200个字符", "value"}});

  // Asks for the full refundable amount with no files. openAfterSale then sets "售后中" and freezes
  // any settled income.
  if (kind == "aftersale") {
    c.o.cancellation = Cancellation{"aftersale", "aftersale_pending", "本单已有打手接单，按原售后流程核查。", std::nullopt};
    return Orders::Impl::openAfterSale(c, "cancel", reason, note, Orders::Impl::refundable(c), {});
  }
  // Nobody accepted yet: no review. Invitations end with the order.
  for (const auto& p : c.o.participants) c.timers.cancel(c.conn, "invitation_expiry", c.o.id + "|" + std::to_string(p.workerId));
  // The invitation timers are cancelled from the participant list before that list is cleared,
  // since the keys ("orderId|workerId") come from it.
  c.o.participants.clear();
  c.timers.cancel(c.conn, "order_payment_expiry", c.o.id);
  Orders::Impl::releaseCoupon(c);
  // Unpaid means no refund: open payment attempts are closed and the order ends at "已取消". The
  // row's empty `to` keeps that status.
  if (!c.o.paidMs) {
    c.payments.closeOpen(c.conn, "order", c.o.id, c.now);
    c.o.status = "已取消";
    c.o.closedMs = c.now;
    c.o.cancellation = Cancellation{"automatic", "cancelled", "订单已取消", std::nullopt};
    c.log("订单已取消", reason + (note.empty() ? "" : " · " + note));
    return ok();
  }
  // The paid path refunds everything not yet refunded or pending. If startRefund refuses, nothing
  // here is kept.
  auto refund = c.payments.startRefund(c.conn, c.o.id, Orders::Impl::refundable(c), "取消订单：" + reason, c.now);
  if (!refund.ok()) return refund.failure();
  c.o.status = "退款处理中";
  c.o.cancellation = Cancellation{"automatic", "refund_pending", "未接单取消，正在按原支付渠道退款。", refund->id};
  c.log("申请取消订单", reason + " · 原路退款处理中");
  return ok();
}

}  // namespace

// Paid minus refunded minus refunds still pending, floored at 0. For example, 10000 paid, 2000
// refunded and 3000 pending gives 5000, and an over-refunded order gives 0, never a negative cap.
std::int64_t Orders::Impl::refundable(Ctx& c) {
  auto& p = c.payments;
  return std::max<std::int64_t>(0, p.paidCents(c.conn, c.o.id) - p.refundedCents(c.conn, c.o.id) -
                                       p.pendingRefundCents(c.conn, c.o.id));
}

// Falls back to the id as text when no account is found, so logs and participant rows always get
// some name.
std::string Orders::Impl::workerName(Ctx& c, std::int64_t workerId) {
  auto account = c.self.auth_.findById(c.conn, store::AccountId(workerId));
  return account ? account->name : std::to_string(workerId);
}

// The general check (canAcceptOrders) runs before the order-specific takingBlock. Both refuse with
// 403 and their own reason text.
std::optional<http::Response> Orders::Impl::qualified(Ctx& c, std::int64_t workerId) {
  std::string reason;
  if (!c.self.canAcceptOrders(c.conn, workerId, &reason)) return http::fail(403, reason);
  if (auto block = takingBlock(c.conn, c.self.catalog_, c.o, workerId)) return http::fail(403, *block);
  return ok();
}

// Derives the seat status from the crew. It changes nothing outside the two open statuses, so
// calling it after every seat change is harmless once the order has moved on.
void Orders::Impl::recrew(Ctx& c) {
  if (c.o.status != "待接单" && c.o.status != "待打手确认") return;
  if (c.o.acceptedCount() >= c.o.requiredWorkers) {
    c.o.status = "已接单";
    c.log("打手已接单", "接单人数已齐，可以开始服务");
    c.notifyPlayer("打手已接单", "订单 " + c.o.id + " 的打手已全部确认，服务即将开始。");
    return;
  }
  // Someone is still expected to answer when a reservation is pending or a participant is
  // "invited". Then the status is "待打手确认"; otherwise it is "待接单".
  bool waiting = isPending(c.o) || std::any_of(c.o.participants.begin(), c.o.participants.end(),
                                               [](const Participant& p) { return p.status == "invited"; });
  c.o.status = waiting ? "待打手确认" : "待接单";
}

// `zero` only picks the log text. Paying zero and paying money take the same path from here on.
std::optional<http::Response> Orders::Impl::markPaid(Ctx& c, bool zero) {
  c.o.paidMs = c.now;
  c.timers.cancel(c.conn, "order_payment_expiry", c.o.id);
  c.log("支付成功", zero ? "优惠券已抵扣全部金额" : "已收到支付回执");
  c.o.status = "待接单";
  // A worker booked from their page is invited once the money is in.
  if (c.o.preferredId && c.o.participants.empty()) {
    // The preferred worker is invited only if nobody is on the order yet, so a repeated payment
    // event does not add them twice. The invitation timer key is "orderId|workerId".
    c.o.participants.push_back({*c.o.preferredId, workerName(c, *c.o.preferredId), "invited", c.now, std::nullopt});
    c.timers.schedule(c.conn, "invitation_expiry", c.o.id + "|" + std::to_string(*c.o.preferredId),
                            c.now + c.o.rules.invitationMinutes * kMinuteMs);
    c.notifyWorker(*c.o.preferredId, "收到新派单", "订单 " + c.o.id + " 指定由你服务，请尽快确认。");
  }
  // The status has just been set to "待接单". recrew then moves it to "待打手确认" when the preferred
  // worker was invited.
  recrew(c);
  c.notifyPlayer("订单支付成功", "订单 " + c.o.id + " 已支付，正在为你匹配打手。");
  return ok();
}

// Moves the whole held balance in one posting: held goes down, the platform fee goes up, and the
// rest is split among accepted workers. The posting reference is the order id, so a second
// settlement is refused by the ledger and answered with 409.
std::optional<http::Response> Orders::Impl::settleIncome(Ctx& c) {
  std::int64_t held = ledger::balance(c.conn, ledger::kOrderHeld, c.o.id);
  // Nothing held, nothing to settle. This is not an error, so acceptance of an order with nothing
  // held still succeeds.
  if (held <= 0) return ok();
  std::vector<std::int64_t> crew;
  for (const auto& p : c.o.participants)
    if (p.status == "accepted") crew.push_back(p.workerId);
  if (crew.empty()) return http::fail(409, "订单没有已接单的打手，无法结算");
  // The fee is rounded down. For example, held 10001 and feeBps 1500 give fee 1500 and pool 8501;
  // two workers get each = 4250, and the first gets 8501 - 4250 = 4251, so the lines sum to 0.
  std::int64_t fee = held * c.settings.feeBps / 10000;
  std::int64_t pool = held - fee;
  ledger::Posting p{"order_settlement", c.o.id, c.o.id, "订单验收结算", {{ledger::kOrderHeld, c.o.id, -held}, {ledger::kPlatformFees, "", fee}}};
  auto members = static_cast<std::int64_t>(crew.size());
  std::int64_t each = pool / members;
  for (size_t i = 0; i < crew.size(); ++i)
    p.lines.push_back({ledger::kWorkerSettling, std::to_string(crew[i]), i == 0 ? pool - each * (members - 1) : each});
  if (!ledger::post(c.conn, p, c.now).ok()) return http::fail(409, "订单已结算");
  // The hold period starts at settlement. When it fires, "income-matured" runs matureIncome.
  c.timers.schedule(c.conn, "income_maturity", c.o.id, c.now + c.settings.holdMs);
  return ok();
}

// Moves each worker's settling amount into frozen under the reference "orderId:afterSaleId". The
// maturity timer is cancelled even when nothing was settling, so income cannot mature during the
// dispute.
std::optional<http::Response> Orders::Impl::freezeIncome(Ctx& c, std::int64_t afterSaleId) {
  ledger::Posting p{"income_frozen", c.o.id + ":" + std::to_string(afterSaleId), c.o.id, "售后冻结", {}};
  for (const auto& w : c.o.participants) {
    std::int64_t settling = ledger::orderAmount(c.conn, c.o.id, ledger::kWorkerSettling, std::to_string(w.workerId));
    if (settling <= 0) continue;
    p.lines.push_back({ledger::kWorkerSettling, std::to_string(w.workerId), -settling});
    p.lines.push_back({ledger::kWorkerFrozen, std::to_string(w.workerId), settling});
  }
  if (!p.lines.empty() && !ledger::post(c.conn, p, c.now).ok()) return http::fail(409, "收入冻结失败");
  c.timers.cancel(c.conn, "income_maturity", c.o.id);
  return ok();
}

// Reverses freezeIncome worker by worker. A posting the ledger reports as AlreadyPosted for this
// reference is accepted as done; any other refusal throws.
void Orders::Impl::unfreezeIncome(Ctx& c, const std::string& reference) {
  ledger::Posting p{"income_unfrozen", reference, c.o.id, "售后结束解冻", {}};
  for (const auto& w : c.o.participants) {
    std::int64_t frozen = ledger::orderAmount(c.conn, c.o.id, ledger::kWorkerFrozen, std::to_string(w.workerId));
    if (frozen <= 0) continue;
    p.lines.push_back({ledger::kWorkerFrozen, std::to_string(w.workerId), -frozen});
    p.lines.push_back({ledger::kWorkerSettling, std::to_string(w.workerId), frozen});
  }
  // The throw leaves the function without returning a refusal. After that, the maturity timer is
  // rescheduled for max(now, acceptedMs + holdMs), so a hold period that ran out during the
  // dispute matures at once.
  if (!p.lines.empty()) {
    auto posted = ledger::post(c.conn, p, c.now);
    if (!posted.ok() && posted.outcome != ledger::Outcome::AlreadyPosted)
      throw store::Error("orders: unfreezing income was refused by the ledger");
  }
  if (c.o.acceptedMs)
    c.timers.schedule(c.conn, "income_maturity", c.o.id, std::max(c.now, *c.o.acceptedMs + c.settings.holdMs));
}

// Each after-sale gets its own row. `return_status` keeps the status the order had before, which a
// rejecting decision restores.
std::optional<http::Response> Orders::Impl::openAfterSale(Ctx& c, std::string kind, std::string category,
                                                          std::string note, std::int64_t requestedCents,
                                                          const std::vector<EvidenceFile>& files) {
  // A decided after-sale does not block a new one. Only an undecided one does.
  if (c.o.afterSale && !c.o.afterSale->decision) return http::fail(409, "该订单已有处理中的售后申请");
  c.conn.prepare("INSERT INTO order_aftersales (order_id, kind, category, note, requested_cents, opened_ms, return_status) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, c.o.id)
      .bind(2, kind)
      .bind(3, category)
      .bind(4, note)
      .bind(5, requestedCents)
      .bind(6, c.now)
      .bind(7, c.o.status)
      .run();
  std::int64_t id = c.conn.lastInsertId();
  storeFiles(c.conn, c.o.id, "aftersale", id, files, c.now);
  // Auto acceptance is stopped so a dispute in "待验收" cannot be closed by the timer. Income is
  // frozen only if the order was accepted, because only then has settleIncome run.
  c.timers.cancel(c.conn, "auto_acceptance", c.o.id);
  if (c.o.acceptedMs)
    if (auto bad = freezeIncome(c, id)) return bad;
  c.o.status = "售后中";
  c.log(kind == "complaint" ? "申请平台介入" : kind == "cancel" ? "申请取消订单" : "申请退款",
        category + (note.empty() ? "" : " · " + note));
  c.notifyCrew("订单进入售后", "订单 " + c.o.id + " 的客户提交了售后申请，平台处理期间收入冻结。");
  return ok();
}

namespace {

// Builds and validates the request, then hands it to openAfterSale. For refunds, the requested
// cents defaults to the whole refundable amount; complaints request 0, which `decide` later reads
// as "the full cap".
std::optional<http::Response> afterSaleRequest(Ctx& c, bool refund) {
  if (c.o.status == "已完成") {
    // On a completed order, both conditions must hold: within afterSaleDays of acceptance, and the
    // income_maturity timer still pending. Once income has matured, no after-sale can be opened.
    bool inWindow = c.o.acceptedMs && c.now < *c.o.acceptedMs + c.o.rules.afterSaleDays * kDayMs &&
                    c.timers.dueAt(c.conn, "income_maturity", c.o.id).has_value();
    if (!inWindow) return http::fail(409, "已超过售后申请期限");
  }
  std::string category, note;
  std::int64_t requested = 0;
  std::vector<EvidenceFile> files;
  if (refund) {
    if (auto bad = needChoice(c.body, "退款原因", {"未按约定服务", "服务中断", "其他原因"}, category)) return bad;
    note = text(c.body, "问题描述");
    std::int64_t cap = Orders::Impl::refundable(c);
    if (cap <= 0) return http::fail(409, "该订单没有可退金额");
    auto amount = c.body.find("申请金额");
    // Absent or null means everything refundable. For example, with cap 5000, a request for "20.5"
    // gives 2050, and "60" gives an error.
    if (amount == c.body.end() || amount->is_null()) requested = cap;
    else {
      auto cents = ledger::yuanToCents(*amount);
      if (!cents || *cents <= 0) return http::invalid({{"申请金额", "请输入正确的金额，最多保留两位小数。", "value"}});
      if (*cents > cap) return http::invalid({{"申请金额", "申请金额不能超过可退金额", "value"}});
      requested = *cents;
    }
  } else {
    if (auto bad = needChoice(c.body, "问题类型", {"服务态度", "服务质量", "订单纠纷"}, category)) return bad;
    if (auto bad = needText(c.body, "问题说明", 200, note)) return bad;
  }
  // The refund description comes from text() without a length check, so it is checked here. A
  // complaint's note was already capped at 200 by needText.
  if (http::utf8Length(note) > 200) return http::invalid({{"问题描述", "问题描述不能超过200个字符", "value"}});
  auto read = readFiles(c.body, 0, 3, false);
  if (!read.ok()) return read.failure();
  return Orders::Impl::openAfterSale(c, refund ? "refund" : "complaint", category, note, requested, *read);
}

// The back office decides an open after-sale: "refund" (approvedCents, failRefund) or "reject".
std::optional<http::Response> decide(Ctx& c) {
  // The guard on the "decide" row makes sure an undecided after-sale exists before this
  // dereference.
  auto& as = *c.o.afterSale;
  std::string decision = text(c.body, "decision");
  std::string reason = text(c.body, "reason");
  std::string reviewer = text(c.body, "reviewer");
  if (reviewer.empty()) reviewer = "平台客服";
  // The UPDATE only touches an undecided row. Called after startRefund, it can then store the
  // refund's id.
  auto record = [&](const char* label, std::optional<std::int64_t> approved, std::optional<std::string> refundId) {
    auto st = c.conn.prepare("UPDATE order_aftersales SET decision = ?, reason = ?, reviewer = ?, reviewed_ms = ?, "
                             "approved_cents = ?, refund_id = ? WHERE id = ? AND decision IS NULL");
    st.bind(1, label).bind(2, reason).bind(3, reviewer).bind(4, c.now);
    if (approved) st.bind(5, *approved);
    else st.bind(5, nullptr);
    st.bind(6, refundId).bind(7, as.id).run();
  };
  // Rejection restores the earlier status and releases frozen income under the reference
  // "orderId:as<id>".
  if (decision == "reject") {
    record("维持原订单", std::nullopt, std::nullopt);
    c.o.status = as.returnStatus;
    if (as.kind == "cancel" && c.o.cancellation) {
      c.o.cancellation->state = "aftersale_resolved";
      c.o.cancellation->message = "平台核查后维持原订单，服务继续进行。";
    }
    // openAfterSale cancelled the auto-acceptance timer, so it is set again when the order goes
    // back to waiting for acceptance.
    if (c.o.status == "待验收") scheduleAutoAcceptance(c);
    Orders::Impl::unfreezeIncome(c, c.o.id + ":as" + std::to_string(as.id));
    c.log("售后处理完成", "维持原订单" + (reason.empty() ? "" : " · " + reason));
    c.notifyPlayer("售后处理结果", "订单 " + c.o.id + " 的售后申请已处理：维持原订单。");
    return ok();
  }
  if (decision != "refund") return http::invalid({{"decision", "decision 须为 refund 或 reject", "value"}});
  std::int64_t cap = Orders::Impl::refundable(c);
  // A requested amount is capped by what is still refundable. A request of 0 (complaints) means
  // the whole cap. An office `approvedCents` overrides both, and is then checked against the cap
  // below.
  std::int64_t approved = as.requestedCents > 0 ? std::min(as.requestedCents, cap) : cap;
  if (auto it = c.body.find("approvedCents"); it != c.body.end() && !it->is_null()) {
    if (!it->is_number_integer() || it->get<std::int64_t>() <= 0)
      return http::invalid({{"approvedCents", "批准金额须为正整数（分）", "value"}});
    approved = it->get<std::int64_t>();
  }
  if (approved <= 0 || approved > cap) return http::fail(409, "批准金额超过可退金额");
  // Part refunds need an accepted crew. Without one, only the full refundable amount can be
  // approved.
  if (approved < cap && c.o.acceptedCount() == 0) return http::fail(409, "未接单订单只能全额退款");
  // Settled income comes back from the crew and the platform's fee in proportion.
  if (c.o.acceptedMs) {
    // Only settled orders have income to claw back. The approved amount is taken from the fee and
    // the frozen worker income in proportion, and credited back to held.
    std::int64_t fees = ledger::orderAmount(c.conn, c.o.id, ledger::kPlatformFees, "");
    std::vector<std::pair<std::int64_t, std::int64_t>> frozen;
    std::int64_t pool = 0;
    for (const auto& w : c.o.participants) {
      std::int64_t f = ledger::orderAmount(c.conn, c.o.id, ledger::kWorkerFrozen, std::to_string(w.workerId));
      if (f > 0) frozen.push_back({w.workerId, f});
      pool += std::max<std::int64_t>(0, f);
    }
    if (fees + pool < approved) return http::fail(409, "可追回的收入不足，无法按此金额退款");
    // For example, fees 1500, frozen 4251 and 4250 (pool 8501), approved 5000: feePart =
    // 5000*1500/10001 = 749, and workerPart = 4251.
    std::int64_t feePart = fees + pool == 0 ? 0 : approved * fees / (fees + pool);
    std::int64_t workerPart = approved - feePart;
    ledger::Posting p{"aftersale_clawback", "as" + std::to_string(as.id), c.o.id, "售后退款追回",
                      {{ledger::kPlatformFees, "", -feePart}, {ledger::kOrderHeld, c.o.id, approved}}};
    std::int64_t left = workerPart;
    for (size_t i = 0; i < frozen.size(); ++i) {
      // Continuing the example: the first worker gives min(4251, 4251*4251/8501) = 2125, and the
      // last takes the remainder, 2126. The lines are -749, +5000, -2125 and -2126, which sum to
      // 0.
      std::int64_t part = i + 1 == frozen.size() ? left : std::min(left, workerPart * frozen[i].second / std::max<std::int64_t>(1, pool));
      part = std::min(part, frozen[i].second);
      p.lines.push_back({ledger::kWorkerFrozen, std::to_string(frozen[i].first), -part});
      left -= part;
    }
    // When a worker's frozen amount caps their share, the unassigned rest is taken from the
    // platform fee, so the lines still sum to 0.
    if (left != 0) p.lines.push_back({ledger::kPlatformFees, "", -left});
    auto posted = ledger::post(c.conn, p, c.now);
    if (!posted.ok()) return http::fail(409, "可追回的收入不足，无法按此金额退款");
  }
  // The body's boolean "failRefund" is passed through to startRefund. Any other type counts as
  // false.
  bool failRefund = c.body.contains("failRefund") && c.body["failRefund"].is_boolean() && c.body["failRefund"].get<bool>();
  auto refund = c.payments.startRefund(c.conn, c.o.id, approved, "售后退款", c.now, failRefund);
  if (!refund.ok()) return refund.failure();
  // The decision is recorded only after the refund starts, so a refund that fails to start leaves
  // the after-sale undecided.
  record("同意退款", approved, refund->id);
  c.o.status = "退款处理中";
  if (c.o.cancellation) {
    c.o.cancellation->state = "refund_pending";
    c.o.cancellation->refundId = refund->id;
    c.o.cancellation->message = "平台已同意取消，正在按原支付渠道退款。";
  }
  // Cents shown as yuan with two decimals. 12345 gives "123.45" and 1205 gives "12.05".
  c.log("售后处理完成", "同意退款 ¥" + std::to_string(approved / 100) + "." + (approved % 100 < 10 ? "0" : "") +
                            std::to_string(approved % 100));
  return ok();
}

// Handles the channel's answer to the latest refund. Failure parks the order at "退款失败" for
// reconcile. Success either closes the order or, after a part refund, goes back to "已完成".
std::optional<http::Response> refundFinished(Ctx& c, bool success) {
  auto refund = c.payments.latestRefund(c.conn, c.o.id);
  if (!success) {
    c.o.status = "退款失败";
    if (c.o.cancellation) {
      c.o.cancellation->state = "refund_failed";
      c.o.cancellation->message = "渠道未确认退款，可核查原支付与退款。";
    }
    c.log("退款失败", "渠道未确认退款，可联系客服继续核查");
    c.notifyPlayer("退款未成功", "订单 " + c.o.id + " 的退款暂未成功，可在订单中核查原支付与退款。");
    return ok();
  }
  // Full or part is decided from the payment totals, not from the event. Refunded cents at or
  // above paid cents close the order as "已退款".
  std::int64_t paid = c.payments.paidCents(c.conn, c.o.id);
  std::int64_t back = c.payments.refundedCents(c.conn, c.o.id);
  c.notifyPlayer("退款已到账", "订单 " + c.o.id + " 的退款已原路退回。");
  if (back >= paid) {
    c.o.status = "已退款";
    c.o.closedMs = c.now;
    if (c.o.cancellation) {
      c.o.cancellation->state = "refunded";
      c.o.cancellation->message = "已按原支付渠道退款。";
    }
    c.log("退款成功", refund ? "流水 " + refund->id : "已原路退款");
    return ok();
  }
  // A part refunded ends the dispute: the rest is the crew's income.
  c.o.status = "已完成";
  c.log("部分退款成功", "剩余款项按原订单结算");
  if (c.o.acceptedMs) {
    Orders::Impl::unfreezeIncome(c, c.o.id + ":refund:" + (refund ? refund->id : std::string()));
    return ok();
  }
  // A part refund of an order that was never accepted settles what remains held. Setting
  // acceptedMs first lets a later after-sale or unfreeze treat the order as settled.
  c.o.acceptedMs = c.now;
  return Orders::Impl::settleIncome(c);
}

// Refused while an after-sale is undecided. The refusal leaves the maturity timer's effect undone.
std::optional<http::Response> matureIncome(Ctx& c) {
  if (c.o.afterSale && !c.o.afterSale->decision) return http::fail(409, "售后处理中，收入暂不入账");
  for (const auto& w : c.o.participants) {
    std::string owner = std::to_string(w.workerId);
    std::int64_t settling = ledger::orderAmount(c.conn, c.o.id, ledger::kWorkerSettling, owner);
    if (settling <= 0) continue;
    // Matured commission tops up a short deposit first.
    std::int64_t shortfall = std::max<std::int64_t>(
        0, c.self.depositRequiredCents(c.conn, w.workerId) - ledger::balance(c.conn, ledger::kWorkerDeposit, owner));
    // Deposit first. For example, settling 5000, required deposit 20000 and deposit balance 18000
    // give shortfall 2000, topUp 2000 and withdrawable 3000.
    std::int64_t topUp = std::min(shortfall, settling);
    auto posted = ledger::post(c.conn,
                               {"income_matured", c.o.id + ":" + owner, c.o.id, "收入到期入账",
                                {{ledger::kWorkerSettling, owner, -settling},
                                 {ledger::kWorkerDeposit, owner, topUp},
                                 {ledger::kWorkerWithdrawable, owner, settling - topUp}}},
                               c.now);
    // Each worker's posting has the reference "orderId:workerId", so a second maturity for the
    // same worker is refused and reported as 409.
    if (!posted.ok()) return http::fail(409, "收入已入账");
  }
  c.log("收入已入账", "结算期满，打手收入已计入可提现余额");
  return ok();
}

}  // namespace

// Matches the state "legacy-cancel" leaves: an open, undecided "cancel" after-sale on a paid order
// with no acceptance, no start, no progress, no cancellation record, and money still refundable.
bool legacyCancellation(const Order& o, std::int64_t refundableCents) {
  return o.status == "售后中" && !o.cancellation && o.afterSale && o.afterSale->kind == "cancel" &&
         !o.afterSale->decision && o.paidMs && !o.acceptedMs && o.acceptedCount() == 0 && !o.serviceStarted &&
         o.progress == 0 && refundableCents > 0;
}

// Built once, on first use, as a function-local static. Row order matters only where two rows
// share an event and a relation bit, because `apply` takes the first whose `from` holds the
// status.
const std::vector<Transition>& Orders::Impl::table() {
  static const std::vector<Transition> rows = {
      // ---- payment --------------------------------------------------------------------------
      {{"待付款"}, "payment", kOwner, nullptr, "",
       [](Ctx& c) -> std::optional<http::Response> {
         std::string channel = text(c.body, "channel");
         // A zero amount is marked paid at once, whatever channel was named.
         if (c.o.amountCents == 0) return markPaid(c, true);
         if (channel == "wallet") {
           auto expected = c.body.find("expectedCents");
           if (expected == c.body.end() || !expected->is_number_integer())
             return http::invalid({{"expectedCents", "缺少应付金额 expectedCents", "missing"}});
           // The client's expected amount must equal the stored one, so a price change after the
           // page loaded gives 409 and no charge.
           if (expected->get<std::int64_t>() != c.o.amountCents) return http::fail(409, "订单金额已变化，请刷新后重新支付。");
           // A string "requestId" from the body is passed to payFromBalance. Without one,
           // "orderId:order" is used.
           auto rid = c.body.find("requestId");
           auto paid = c.payments.payFromBalance(
               c.conn, {c.o.accountId, "user"}, "order",
               {c.o.id, c.o.amountCents, "订单应付金额", ledger::kOrderHeld, c.o.id, c.o.id, 0},
               rid != c.body.end() && rid->is_string() ? rid->get<std::string>() : c.o.id + ":order", c.now);
           if (!paid.ok()) return paid.failure();
           c.log("余额支付", "优先使用赠送余额 · " + paid->id);
           return markPaid(c, false);
         }
         // Quick pay only when settings.sandbox is set. The attempt is created and confirmed in
         // the same unit, then marked paid like any other payment.
         if ((channel == "alipay" || channel == "wechat") && c.settings.sandbox) {
           // Local test quick pay: an attempt made and confirmed by the simulated provider at once.
           http::Json body = {{"kind", "order"}, {"channel", channel}, {"orderId", c.o.id}, {"expectedCents", c.o.amountCents},
                              {"requestId", c.body.value("requestId", c.o.id + "-quick")}};
           auto attempt = c.payments.create(c.conn, {c.o.accountId, "user"}, body, c.now);
           if (!attempt.ok()) return attempt.failure();
           auto done = c.payments.confirmQuietly(c.conn, attempt->id, c.now);
           if (!done.ok()) return done.failure();
           return markPaid(c, false);
         }
         return http::invalid({{"channel", "请选择支付方式", "value"}});
       }},
      {{"待付款"}, "paid", kSystem, nullptr, "", [](Ctx& c) { return markPaid(c, false); }},
      // Money that arrives for an order already paid or closed goes straight back.
      {{"待接单", "待打手确认", "已接单", "服务中", "待验收", "已完成", "售后中", "待补充凭证", "退款处理中", "退款失败",
        "已退款", "已取消"},
       "paid", kSystem, nullptr, "",
       [](Ctx& c) -> std::optional<http::Response> {
         // The extra amount comes from the body's "amountCents" and defaults to 0. Only closed or
         // failed-refund orders move to "退款处理中"; live orders keep their status.
         std::int64_t extra = c.body.value("amountCents", std::int64_t{0});
         auto refund = c.payments.startRefund(c.conn, c.o.id, extra, "重复或关单后付款，原路退回", c.now);
         if (!refund.ok()) return refund.failure();
         if (c.o.status == "已取消" || c.o.status == "已退款" || c.o.status == "退款失败") c.o.status = "退款处理中";
         c.log("收到多余付款", "原路退回 · " + refund->id);
         return ok();
       }},
      {{"待付款"}, "payment-expired", kSystem, nullptr, "已取消",
       [](Ctx& c) -> std::optional<http::Response> {
         // Open payment attempts are closed and the coupon is released before the row's `to` sets
         // "已取消".
         c.payments.closeOpen(c.conn, "order", c.o.id, c.now);
         c.o.closedMs = c.now;
         releaseCoupon(c);
         c.log("订单已取消", "超时未支付，订单已关闭");
         return ok();
       }},
      // ---- taking -----------------------------------------------------------------------------
      {kOpenSeat, "accept", kPool,
       [](Ctx& c) { return qualified(c, c.actor.accountId); }, "",
       [](Ctx& c) -> std::optional<http::Response> {
         // Inviting a teammate is allowed only as the first taker of a two-worker order.
         // sameInvitation checks the client's view of the reservation before anything changes.
         bool invite = c.body.contains("teammateId") && !c.body["teammateId"].is_null();
         if (invite) {
           if (c.o.requiredWorkers != 2 || !c.o.participants.empty()) return http::fail(409, "本单不能邀请固定队友");
           if (auto bad = sameInvitation(c)) return bad;
         }
         // The taker is added before reserveTeammate runs, so its duplicate check sees them. If
         // the reservation is refused, the acceptance is refused with it.
         c.o.participants.push_back({c.actor.accountId, c.actor.name, "accepted", c.now, c.now});
         c.log("打手已接单", c.actor.name);
         if (invite)
           if (auto bad = reserveTeammate(c, c.actor.accountId, c.actor.name)) return bad;
         recrew(c);
         return ok();
       }},
      {kOpenSeat, "respond", kInvited | kTeammate,
       [](Ctx& c) { return qualified(c, c.actor.accountId); }, "",
       [](Ctx& c) -> std::optional<http::Response> {
         // The teammate bit comes first. A worker who holds both relations answers the
         // reservation, not an invitation.
         if (c.relation & kTeammate) {
           c.o.reservation->status = "confirmed";
           c.timers.cancel(c.conn, "reservation_expiry", c.o.id);
           c.o.participants.push_back({c.actor.accountId, c.actor.name, "accepted", c.now, c.now});
           c.log("固定队友已确认", c.actor.name);
         } else {
           for (auto& p : c.o.participants)
             if (p.workerId == c.actor.accountId) {
               p.status = "accepted";
               p.acceptedMs = c.now;
             }
           c.timers.cancel(c.conn, "invitation_expiry", c.o.id + "|" + std::to_string(c.actor.accountId));
           c.log("打手已确认派单", c.actor.name);
         }
         recrew(c);
         return ok();
       }},
      {kOpenSeat, "reject", kInvited | kTeammate, nullptr, "",
       [](Ctx& c) -> std::optional<http::Response> {
         std::string reason;
         if (auto bad = needChoice(c.body, "拒绝原因", {"时间冲突", "不适合该服务", "其他"}, reason)) return bad;
         // A declined reservation keeps the seat out of the pool (relationOf counts "declined" and
         // "expired" as reserved) until the leader opens it or invites again.
         if (c.relation & kTeammate) {
           c.o.reservation->status = "declined";
           c.timers.cancel(c.conn, "reservation_expiry", c.o.id);
           c.log("固定队友已拒绝", c.actor.name + " · " + reason);
         } else {
           std::erase_if(c.o.participants, [&](const Participant& p) { return p.workerId == c.actor.accountId; });
           c.timers.cancel(c.conn, "invitation_expiry", c.o.id + "|" + std::to_string(c.actor.accountId));
           c.log("打手已拒绝派单", c.actor.name + " · " + reason);
         }
         recrew(c);
         return ok();
       }},
      {kOpenSeat, "invite-teammate", kAccepted,
       [](Ctx& c) -> std::optional<http::Response> {
         // The two-worker limit and one free seat are checked first. sameInvitation then rejects a
         // leader acting on a reservation that has changed since their page loaded.
         if (c.o.requiredWorkers != 2 || c.o.participants.size() >= 2) return http::fail(409, "本单没有可邀请队友的空位");
         return sameInvitation(c);
       },
       "",
       [](Ctx& c) -> std::optional<http::Response> {
         if (auto bad = reserveTeammate(c, c.actor.accountId, c.actor.name)) return bad;
         recrew(c);
         return ok();
       }},
      {kOpenSeat, "open-teammate-seat", kAccepted,
       [](Ctx& c) -> std::optional<http::Response> {
         if (!c.o.reservation || c.o.reservation->status == "opened" || c.o.reservation->status == "confirmed")
           return http::fail(409, "当前没有可开放的队友名额");
         return sameInvitation(c);
       },
       "",
       [](Ctx& c) -> std::optional<http::Response> {
         // "opened" is not among the reserved states in relationOf, so from here pool workers can
         // take the seat.
         c.o.reservation->status = "opened";
         c.timers.cancel(c.conn, "reservation_expiry", c.o.id);
         c.log("名额已开放到大厅", c.actor.name);
         recrew(c);
         return ok();
       }},
      {kOpenSeat, "invitation-expired", kSystem, nullptr, "",
       [](Ctx& c) -> std::optional<http::Response> {
         // Fired by the timer with the worker id in the body. If the worker has already answered
         // or left, the 409 refusal leaves the order untouched.
         auto worker = idField(c.body, "workerId");
         const Participant* p = worker ? c.o.participant(*worker) : nullptr;
         if (!p || p->status != "invited") return http::fail(409, "邀请已结束");
         std::string name = p->name;
         std::erase_if(c.o.participants, [&](const Participant& x) { return x.workerId == *worker; });
         c.log("派单邀请已超时", name + " · 名额重新开放");
         recrew(c);
         return ok();
       }},
      {kOpenSeat, "reservation-expired", kSystem,
       [](Ctx& c) -> std::optional<http::Response> {
         if (!isPending(c.o)) return http::fail(409, "队友邀请已结束");
         return ok();
       },
       "",
       [](Ctx& c) -> std::optional<http::Response> {
         c.o.reservation->status = "expired";
         c.log("队友邀请已超时", c.o.reservation->teammateName + " · 名额继续保留");
         recrew(c);
         return ok();
       }},
      {kOpenSeat, "dispatch", kOffice, nullptr, "",
       [](Ctx& c) -> std::optional<http::Response> {
         auto worker = idField(c.body, "workerId");
         if (!worker || *worker <= 0) return http::invalid({{"workerId", "请指定派单打手 workerId", "missing"}});
         // Pending reservations count as a taken seat. For example, a two-worker order with one
         // accepted worker and a pending teammate has no room to dispatch.
         if (c.o.participant(*worker) || *worker == c.o.accountId) return http::fail(409, "该打手已在本单中");
         if (static_cast<int>(c.o.participants.size()) + (isPending(c.o) ? 1 : 0) >= c.o.requiredWorkers)
           return http::fail(409, "本单没有空余名额");
         // The office's choice must pass the same qualification as a self-taken order.
         if (auto bad = qualified(c, *worker)) return bad;
         c.o.participants.push_back({*worker, workerName(c, *worker), "invited", c.now, std::nullopt});
         c.timers.schedule(c.conn, "invitation_expiry", c.o.id + "|" + std::to_string(*worker),
                                 c.now + c.o.rules.invitationMinutes * kMinuteMs);
         c.log("客服已派单", workerName(c, *worker) + " · 等待确认");
         c.notifyWorker(*worker, "收到新派单", "客服将订单 " + c.o.id + " 派给你，请尽快确认。");
         recrew(c);
         return ok();
       }},
      // ---- carrying it out ------------------------------------------------------------------------
      {{"已接单"}, "start", kAccepted, nullptr, "服务中",
       [](Ctx& c) -> std::optional<http::Response> {
         c.o.serviceStarted = true;
         c.o.startedMs = c.now;
         c.log("开始服务", c.actor.name + " 已开始服务");
         c.notifyPlayer("服务已开始", "订单 " + c.o.id + " 的打手已开始服务。");
         return ok();
       }},
      {{"服务中"}, "progress", kAccepted, nullptr, "服务中",
       [](Ctx& c) -> std::optional<http::Response> {
         std::optional<std::int64_t> percent;
         auto it = c.body.find("进度百分比");
         // Absent or null means 80. A string must be 1 to 3 digits: "085" gives 85, "1000" is
         // rejected as invalid, and "101" fails the 100 cap.
         if (it == c.body.end() || it->is_null()) percent = 80;
         else if (it->is_number_integer()) percent = it->get<std::int64_t>();
         else if (it->is_string() && !it->get<std::string>().empty() &&
                  it->get<std::string>().find_first_not_of("0123456789") == std::string::npos &&
                  it->get<std::string>().size() <= 3)
           percent = std::stoll(it->get<std::string>());
         if (!percent || *percent < 0) return http::invalid({{"进度百分比", "请输入有效的非负数字", "value"}});
         if (*percent > 100) return http::invalid({{"进度百分比", "比例不能超过100%", "value"}});
         std::string note;
         if (auto bad = needText(c.body, "本次进展", 200, note)) return bad;
         auto files = readFiles(c.body, 0, 1, true);
         if (!files.ok()) return files.failure();
         storeFiles(c.conn, c.o.id, "progress", std::nullopt, *files, c.now);
         c.o.progress = static_cast<int>(*percent);
         c.log("更新进度", std::to_string(*percent) + "% · " + note);
         return ok();
       }},
      {{"服务中"}, "completion", kAccepted, nullptr, "待验收", [](Ctx& c) { return complete(c, "结单说明", "提交结单"); }},
      {{"待补充凭证"}, "resubmit", kAccepted, nullptr, "待验收", [](Ctx& c) { return complete(c, "补充说明", "补充凭证"); }},
      {{"已接单", "服务中"}, "postpone", kAccepted, nullptr, "", [](Ctx& c) { return fulfilmentRequest(c, "postpone"); }},
      {{"已接单", "服务中"}, "transfer", kAccepted, nullptr, "", [](Ctx& c) { return fulfilmentRequest(c, "transfer"); }},
      {{"已接单", "服务中"}, "service-exception", kAccepted, nullptr, "",
       [](Ctx& c) { return fulfilmentRequest(c, "exception"); }},
      {{}, "resolve-request", kOffice, nullptr, "",
       [](Ctx& c) -> std::optional<http::Response> {
         // Works in any status. The UPDATE matches only an unresolved request of this order, and
         // changes() != 1 covers a wrong id, another order's request, or a repeat.
         auto id = idField(c.body, "fulfilmentRequest");
         std::string resolution = text(c.body, "resolution");
         if (!id || *id <= 0 || resolution.empty())
           return http::invalid({{"resolution", "请提供处理结果 resolution", "missing"}});
         auto st = c.conn.prepare("UPDATE order_requests SET resolution = ?, reviewer = ?, reply = ? WHERE id = ? "
                                  "AND order_id = ? AND resolution IS NULL");
         st.bind(1, resolution).bind(2, "平台客服").bind(3, text(c.body, "reply")).bind(4, *id).bind(5, c.o.id).run();
         if (c.conn.changes() != 1) return http::fail(409, "该申请不存在或已处理");
         c.log("履约申请已处理", resolution);
         return ok();
       }},
      // One more unit of the package, paid by balance or a channel attempt (renewal.cpp prices it).
      {{"服务中"}, "renewal-paid", kSystem, nullptr, "",
       [](Ctx& c) -> std::optional<http::Response> {
         // Values come from the system body; "units" defaults to 1. The renewal is refused unless
         // it is the next in sequence.
         std::int64_t sequence = c.body.value("sequence", std::int64_t{0});
         std::int64_t cents = c.body.value("amountCents", std::int64_t{0});
         std::int64_t units = c.body.value("units", std::int64_t{1});
         std::string label = c.body.value("label", std::string());
         auto done = c.conn.prepare("SELECT COUNT(*) FROM order_renewals WHERE order_id = ?");
         done.bind(1, c.o.id);
         done.step();
         // With two renewals stored, only sequence 3 passes. A repeated or out-of-order event
         // gives 409, and nothing is inserted.
         if (sequence != done.integer(0) + 1 || cents <= 0 || units <= 0) return http::fail(409, "续单已变化，请重新读取价格");
         c.conn.prepare("INSERT INTO order_renewals (order_id, sequence, amount_cents, units, label, payment_id, created_ms) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)")
             .bind(1, c.o.id).bind(2, sequence).bind(3, cents).bind(4, units).bind(5, label)
             .bind(6, c.body.value("paymentId", std::string())).bind(7, c.now).run();
         c.conn.prepare("UPDATE orders SET quantity = quantity + ?, amount_cents = amount_cents + ? WHERE id = ?")
             .bind(1, units).bind(2, cents).bind(3, c.o.id).run();
         c.log("续单成功", "新增 " + label);
         c.notifyCrew("客户已续单", "订单 " + c.o.id + " 已续单，新增 " + label + "。");
         return ok();
       }},
      // ---- acceptance -------------------------------------------------------------------------------
      {{"待验收"}, "acceptance", kOwner, nullptr, "已完成", [](Ctx& c) { return accept(c, "客户验收"); }},
      {{"待验收"}, "auto-accept", kSystem, nullptr, "已完成", [](Ctx& c) { return accept(c, "自动验收"); }},
      {{"待验收"}, "office-accept", kOffice,
       [](Ctx& c) -> std::optional<http::Response> {
         // Office acceptance is limited to orders whose source is "offline".
         if (c.o.source != "offline") return http::fail(409, "只有客服线下单由客服验收");
         return ok();
       },
       "已完成", [](Ctx& c) { return accept(c, "客服验收"); }},
      {{"待验收"}, "reject-completion", kOwner, nullptr, "待补充凭证",
       [](Ctx& c) -> std::optional<http::Response> {
         std::string type, demand;
         if (auto bad = needChoice(c.body, "补充类型", {"补交凭证", "补充服务"}, type)) return bad;
         if (auto bad = needText(c.body, "补充要求", 200, demand)) return bad;
         // Auto acceptance stops while the crew adds evidence. "resubmit" goes through complete(),
         // which schedules it again.
         c.timers.cancel(c.conn, "auto_acceptance", c.o.id);
         c.log("要求补充凭证", type + " · " + demand);
         c.notifyCrew("客户要求补充凭证", "订单 " + c.o.id + "：" + demand);
         return ok();
       }},
      {{"已完成"}, "income-matured", kSystem, nullptr, "已完成", [](Ctx& c) { return matureIncome(c); }},
      // ---- after-sales and cancellation --------------------------------------------------------------
      {kRefundable, "refund", kOwner, nullptr, "售后中", [](Ctx& c) { return afterSaleRequest(c, true); }},
      {kRefundable, "complaint", kOwner, nullptr, "售后中", [](Ctx& c) { return afterSaleRequest(c, false); }},
      {kCancellable, "cancel-order", kOwner,
       [](Ctx& c) -> std::optional<http::Response> {
         // allowCancel only matters after payment. Unpaid orders can always be cancelled by their
         // owner.
         if (!c.o.rules.allowCancel && c.o.paidMs) return http::fail(409, "本单付款后需联系平台处理取消");
         return ok();
       },
       "", [](Ctx& c) { return cancelOrder(c); }},
      {{"售后中"}, "decide", kOffice,
       [](Ctx& c) -> std::optional<http::Response> {
         // A decided after-sale cannot be decided again through this row.
         if (!c.o.afterSale || c.o.afterSale->decision) return http::fail(409, "没有待处理的售后申请");
         return ok();
       },
       "", [](Ctx& c) { return decide(c); }},
      {{"退款处理中"}, "refund-succeeded", kSystem, nullptr, "", [](Ctx& c) { return refundFinished(c, true); }},
      {{"退款处理中"}, "refund-failed", kSystem, nullptr, "退款失败", [](Ctx& c) { return refundFinished(c, false); }},
      {{"退款失败"}, "reconcile", kOwner | kOffice, nullptr, "退款处理中",
       [](Ctx& c) -> std::optional<http::Response> {
         // Only the latest refund, and only if it failed, is retried. The order returns to "退款处理中"
         // through the row's `to`.
         auto refund = c.payments.latestRefund(c.conn, c.o.id);
         if (!refund || refund->state != "failed") return http::fail(409, "没有需要核查的退款");
         auto again = c.payments.retryRefund(c.conn, refund->id, c.now);
         if (!again.ok()) return again.failure();
         if (c.o.cancellation) {
           c.o.cancellation->state = "refund_pending";
           c.o.cancellation->message = "已重新核查原支付记录，原路退款处理中。";
         }
         c.log("核查原支付与退款", "退款重新提交 · " + refund->id);
         return ok();
       }},
      // A paid order nobody took, cancelled earlier through the review queue: the record it
      // left (an open "cancel" after-sale) is what later data migrations find.
      {{"待接单"}, "legacy-cancel", kOffice,
       [](Ctx& c) -> std::optional<http::Response> {
         // Paid with nobody on the order, and no earlier cancellation. Its result is the state
         // legacyCancellation recognises.
         if (!c.o.paidMs || !c.o.participants.empty()) return http::fail(409, "只有已付款、未接单的订单可以这样取消");
         if (c.o.cancellation) return http::fail(409, "该订单已提交过取消申请");
         return ok();
       },
       "", [](Ctx& c) -> std::optional<http::Response> {
         // Opens a "cancel" after-sale without setting a cancellation record. That missing record
         // is one of the conditions of legacyCancellation.
         std::string reason = text(c.body, "reason");
         return Orders::Impl::openAfterSale(c, "cancel", reason.empty() ? "时间安排有变" : reason, text(c.body, "note"),
                                            Orders::Impl::refundable(c), {});
       }},
      // Such an order needs no review: the player (or the office) continues it as the
      // automatic refund it should have been, through the channel it was paid with.
      {{"售后中"}, "legacy-refund", kOwner | kOffice,
       [](Ctx& c) -> std::optional<http::Response> {
         // The guard re-checks the whole legacy state, including a positive refundable amount, so
         // the effect can start a refund of exactly that amount.
         if (!legacyCancellation(c.o, Orders::Impl::refundable(c))) return http::fail(409, "该订单没有需要继续的原路退款");
         return ok();
       },
       "退款处理中", [](Ctx& c) -> std::optional<http::Response> {
         // The refund starts before the after-sale row is decided. If the row was decided
         // meanwhile, changes() != 1 refuses, and the refund is dropped with the rest of the unit.
         std::int64_t cents = Orders::Impl::refundable(c);
         auto refund = c.payments.startRefund(c.conn, c.o.id, cents, "取消订单：" + c.o.afterSale->category, c.now);
         if (!refund.ok()) return refund.failure();
         c.conn.prepare("UPDATE order_aftersales SET decision = ?, reason = ?, reviewer = ?, reviewed_ms = ?, "
                        "approved_cents = ?, refund_id = ? WHERE id = ? AND decision IS NULL")
             .bind(1, "未接单取消，原路退款").bind(2, "未接单订单取消无需审核").bind(3, "系统")
             .bind(4, c.now).bind(5, cents).bind(6, refund->id).bind(7, c.o.afterSale->id).run();
         if (c.conn.changes() != 1) return http::fail(409, "该订单的售后申请已处理");
         Orders::Impl::releaseCoupon(c);
         c.o.cancellation = Cancellation{"automatic", "refund_pending", "未接单取消，正在按原支付渠道退款。", refund->id};
         c.log("继续原路退款", "未接单取消，无需后台审核 · " + refund->id);
         return ok();
       }},
  };
  return rows;
}

// The same matching as `apply` (event, relation bit, status), but with no order loaded. Callers
// can therefore ask about any status and relation set.
bool Orders::allowed(std::string_view status, std::string_view event, unsigned relations) {
  for (const auto& t : Impl::table())
    if (t.event == event && (t.who & relations) &&
        (t.from.empty() || std::find(t.from.begin(), t.from.end(), status) != t.from.end()))
      return true;
  return false;
}

// Each event name once, in the order of its first row. "paid" appears once even though it has two
// rows.
std::vector<std::string_view> Orders::events() {
  std::vector<std::string_view> out;
  for (const auto& t : Impl::table())
    if (std::find(out.begin(), out.end(), t.event) == out.end()) out.push_back(t.event);
  return out;
}

namespace {

// Maps an actor to the relation bits that table rows test. System and office actors pass their
// kind straight through, so those kinds double as relation bits.
unsigned relationOf(const Order& o, const Actor& a) {
  // An owner actor relates only to their own orders; anything else gives kNone, which `apply`
  // answers with 404.
  if (a.kind == kSystem || a.kind == kOffice) return a.kind;
  if (a.kind == kOwner) return o.accountId == a.accountId ? kOwner : kNone;
  unsigned r = kNone;
  if (const Participant* p = o.participant(a.accountId)) r |= p->status == "accepted" ? kAccepted : kInvited;
  if (o.reservation && o.reservation->status == "pending" && o.reservation->teammateId == a.accountId) r |= kTeammate;
  // A seat held by a reservation in these states stays closed to the pool. Only "opened" or
  // "confirmed" releases it.
  bool reservedSeat = o.reservation && (o.reservation->status == "pending" || o.reservation->status == "declined" ||
                                        o.reservation->status == "expired");
  // Pool access requires no other relation, someone else's public paid order, an open-seat status,
  // no reserved seat, and fewer participants than required workers.
  if (r == kNone && o.accountId != a.accountId && o.dispatchMode == "pool" && o.paidMs &&
      (o.status == "待接单" || o.status == "待打手确认") && !reservedSeat &&
      static_cast<int>(o.participants.size()) < o.requiredWorkers)
    r |= kPool;
  return r;
}

}  // namespace

// Loads the order, finds its one matching row, runs guard and effect in a unit, and saves under
// the loaded revision. It then writes history and notices, commits, and returns a fresh view.
http::Result<http::Json> Orders::apply(store::Connection& conn, std::string_view orderId, const Actor& actor,
                                       std::string_view event, const http::Json& body, std::int64_t nowMs) {
  auto loaded = loadOrder(conn, orderId);
  if (!loaded) return http::fail(404, "订单不存在");
  Order o = std::move(*loaded);
  // Computed from the order as loaded. An effect's changes to participants do not change which row
  // was chosen.
  unsigned relation = relationOf(o, actor);
  // A public order whose seats went to others while this worker looked at it.
  if (relation == kNone && actor.kind == kPool && event == "accept" && o.dispatchMode == "pool" && o.paidMs &&
      o.accountId != actor.accountId)
    return http::fail(409, "这笔订单刚刚被其他打手接走。请刷新订单大厅选择其他订单。");
  // Actors with no relation get 404, the same as for an unknown order.
  if (relation == kNone) return http::fail(404, "订单不存在");

  const Transition* row = nullptr;
  bool known = false, permitted = false;
  // `known` and `permitted` grade the refusal: no such event gives 404, a wrong actor gives 403,
  // and a wrong status gives 409.
  for (const auto& t : Impl::table()) {
    if (t.event != event) continue;
    known = true;
    if (!(t.who & relation)) continue;
    permitted = true;
    if (t.from.empty() || std::find(t.from.begin(), t.from.end(), o.status) != t.from.end()) {
      row = &t;
      break;
    }
  }
  if (!known) return http::fail(404, "未知的订单操作");
  if (!permitted) return http::fail(403, "当前身份不能执行该订单操作");
  if (!row) return http::fail(409, "订单当前为「" + o.status + "」，不能执行该操作，请刷新后重试。");

  // Everything below is one unit: a refusal from an effect leaves nothing behind.
  auto unit = db_.begin();
  // The revision is taken before any effect runs. saveOrder compares it, so a concurrent write to
  // the same order makes this one fail.
  std::int64_t revision = o.revision;
  Ctx c{*this, timers_, payments_, settings_, conn, o, actor, relation, body, nowMs, {}, {}};
  if (row->guard)
    if (auto refusal = row->guard(c)) return std::move(*refusal);
  if (row->effect)
    if (auto refusal = row->effect(c)) return std::move(*refusal);
  // Set after the effect, so a row with a fixed `to` wins over any status the effect wrote.
  if (!row->to.empty()) o.status = std::string(row->to);
  o.updatedMs = nowMs;
  // A stale revision returns 409. History and notices below are never written for a save that
  // lost.
  if (!saveOrder(conn, o, revision)) return http::fail(409, "订单已被其他操作更新，请刷新后重试。");
  // History rows and notices are written inside the same unit as the order, so they commit
  // together.
  for (const auto& [label, detail] : c.history) addHistory(conn, o.id, label, detail, nowMs);
  if (notices_)
    for (const auto& n : c.notices) notices_(conn, n);
  unit.commit();

  // Reloaded after commit so the view shows what was stored, including columns changed by direct
  // SQL such as renewal quantities.
  auto fresh = loadOrder(conn, o.id);
  // Workers, invited or reserved teammates and pool actors get the worker view. An owner-kind
  // actor never does, whatever the relation bits.
  bool workerView = actor.kind == kPool || (relation & (kInvited | kAccepted | kTeammate | kPool));
  auto view = orderJson(conn, *fresh, payments_, workerView && actor.kind != kOwner, actor.accountId, settings_.feeBps);
  return view;
}

}  // namespace orvex::orders
