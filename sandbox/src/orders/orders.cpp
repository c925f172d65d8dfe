// Orders: creation, the reads the frames poll, qualification, and the wiring of payments and
// timed events into `apply`.
#include "orders/orders.h"

#include "finance/deposit.h"
#include "ledger/ledger.h"
#include "market/caller.h"
#include "orders/list_cache.h"
#include "orders/order_row.h"

namespace orvex::orders {
namespace {

const char* const kServers[] = {"PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"};

// Builds the order id from `market::datedReference` with the "OD" prefix and four as its last
// argument, then upper-cases every byte; the cast to unsigned char keeps `std::toupper` defined
// for bytes above 127, which it leaves unchanged in the default C locale.
std::string newOrderId(std::int64_t nowMs) {
  std::string id = market::datedReference("OD", nowMs, 4);
  for (auto& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return id;
}

}  // namespace

// These values must match the CHECK list on `orders.status` in migration 2, or a status the code
// writes would be refused by the database.
const std::array<const char*, 13> kStatuses = {"待付款", "待接单", "待打手确认", "已接单", "服务中",
                                               "待验收", "已完成", "售后中", "待补充凭证", "退款处理中",
                                               "退款失败", "已退款", "已取消"};

// Exact byte comparison against each of the 13 entries in turn; any other spelling, including
// surrounding whitespace, is unknown.
bool knownStatus(std::string_view status) {
  for (const char* s : kStatuses)
    if (status == s) return true;
  return false;
}

Orders::Orders(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, timers::Timers& timers,
               payments::Payments& payments, catalog::Catalog& catalog, Settings settings)
    : db_(db), clock_(clock), auth_(auth), writeOnce_(writeOnce), timers_(timers), payments_(payments),
      catalog_(catalog), settings_(settings) {
  // Timed events arrive as the system acting on the order; a refusal means the order moved on.
  auto event = [this](const char* name) {
    // `name` always points at a string literal, so capturing the pointer by value stays valid for
    // the life of the handler. The result of `apply` is dropped on purpose. Every handler captures
    // `this`, so Timers and Payments must not run them after this Orders object is destroyed.
    return [this, name](store::Connection& conn, const timers::Due& due, std::int64_t now) {
      apply(conn, due.subject, {kSystem, 0, "系统"}, name, http::Json::object(), now);
    };
  };
  // Each of these four timer kinds carries the order id as its subject, and the handler passes
  // that subject to `apply` as the order id with an empty object as the body.
  timers_.on("order_payment_expiry", event("payment-expired"));
  timers_.on("reservation_expiry", event("reservation-expired"));
  timers_.on("auto_acceptance", event("auto-accept"));
  timers_.on("income_maturity", event("income-matured"));
  // The subject has the form "orderId|workerId" and is split at the first bar. For example
  // "OD1|42" gives order "OD1" and the body {"workerId": "42"}, with the worker id kept as text. A
  // subject without a bar is dropped without calling `apply`.
  timers_.on("invitation_expiry", [this](store::Connection& conn, const timers::Due& due, std::int64_t now) {
    auto bar = due.subject.find('|');
    if (bar == std::string::npos) return;
    apply(conn, due.subject.substr(0, bar), {kSystem, 0, "系统"}, "invitation-expired",
          {{"workerId", due.subject.substr(bar + 1)}}, now);
  });

  // The first function vets a charge request and names what is charged. The second runs once a
  // payment attempt for that charge is confirmed. The checks run in order and the first failure
  // answers.
  payments_.defineKind("order", {
      [this](store::Connection& conn, const payments::Payer& payer, const http::Json& body)
          -> http::Result<payments::Charge> {
        auto id = body.find("orderId");
        if (id == body.end() || !id->is_string()) return http::invalid({{"orderId", "缺少订单号 orderId", "missing"}});
        auto o = loadOrder(conn, id->get<std::string>());
        // A missing order, another account's order and a payer outside the user workspace all get
        // the same 404.
        if (!o || o->accountId != payer.accountId || payer.workspace != "user") return http::fail(404, "订单不存在");
        if (o->status != "待付款") return http::fail(409, "此订单已不能继续付款，请查看订单。");
        if (o->amountCents == 0) return http::fail(409, "此订单无需付款");
        auto expected = body.find("expectedCents");
        // The client's figure must be a JSON integer equal to the stored amount. A float such as
        // 100.0 fails `is_number_integer`, so it is refused even when the value is the same.
        if (expected == body.end() || !expected->is_number_integer() || expected->get<std::int64_t>() != o->amountCents)
          return http::fail(409, "订单金额已变化，请刷新后重新支付。");
        return payments::Charge{o->id, o->amountCents, "订单应付金额", ledger::kOrderHeld, o->id, o->id, 0};
      },
      [this](store::Connection& conn, const payments::Attempt& a, std::int64_t now) {
        // Confirmation reaches the order only through `apply`, as the system actor, with the
        // attempt's amount and id in the body.
        apply(conn, a.target, {kSystem, 0, "系统"}, "paid", {{"amountCents", a.amountCents}, {"attemptId", a.id}}, now);
      }});
  payments_.defineKind("deposit", {
      [this](store::Connection& conn, const payments::Payer& payer, const http::Json& body)
          -> http::Result<payments::Charge> {
        if (payer.workspace != "worker") return http::fail(403, "保证金只能在打手端缴纳");
        std::string owner = std::to_string(payer.accountId);
        // The shortfall is the required deposit minus the worker's current deposit balance, with a
        // floor of zero. For example, required 50000 and balance 20000 give 30000, and the client
        // must send exactly 30000. A balance of 60000 gives 0, which answers 409.
        std::int64_t shortfall =
            std::max<std::int64_t>(0, depositRequiredCents(conn, payer.accountId) - ledger::balance(conn, ledger::kWorkerDeposit, owner));
        if (shortfall == 0) return http::fail(409, "保证金已足额，无需缴纳");
        auto expected = body.find("expectedCents");
        if (expected == body.end() || !expected->is_number_integer() || expected->get<std::int64_t>() != shortfall)
          return http::fail(409, "保证金应缴金额已变化，请刷新后重试。");
        return payments::Charge{owner, shortfall, "打手保证金", ledger::kWorkerDeposit, owner, "", 0};
      },
      nullptr});
  defineRenewal();
  payments_.onRefundFinished([this](store::Connection& conn, const payments::Refund& r, std::int64_t now) {
    // Every refund state other than "succeeded" is reported to the order as "refund-failed".
    apply(conn, r.orderId, {kSystem, 0, "系统"}, r.state == "succeeded" ? "refund-succeeded" : "refund-failed",
          {{"refundId", r.id}}, now);
  });
}

void Orders::migrate() {
  // The order schema is migrated before the renewal schema.
  migrateSchema(db_);
  migrateRenewals(db_);
}

std::int64_t Orders::depositRequiredCents(store::Connection& conn, std::int64_t workerId) {
  return finance::depositRequiredCents(conn, workerId);
}

void Orders::setDepositExempt(store::Connection& conn, std::int64_t workerId, bool exempt) {
  // This upsert changes only `exempt` on conflict, so a stored `required_cents` survives toggling
  // the exemption.
  conn.prepare("INSERT INTO worker_deposit_rules (account_id, exempt) VALUES (?, ?) "
               "ON CONFLICT (account_id) DO UPDATE SET exempt = excluded.exempt")
      .bind(1, workerId)
      .bind(2, exempt)
      .run();
}

// The checks run in order and stop at the first failure, which writes its reason only when the
// caller passed a pointer.
bool Orders::canAcceptOrders(store::Connection& conn, std::int64_t workerId, std::string* reason) {
  auto account = auth_.findById(conn, store::AccountId(workerId));
  auto refuse = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (!account || !auth::hasWorkspace(*account, "worker")) return refuse("身份资格已变更，暂不能接单");
  auto st = conn.prepare("SELECT realname_verified, status FROM worker_profiles WHERE account_id = ?");
  st.bind(1, workerId);
  // A worker with no profile row is treated like one who has not completed real-name verification.
  if (!st.step() || st.integer(0) == 0) return refuse("请先完成实名认证后再接单");
  if (st.text(1) == "休息中") return refuse("当前接单状态为休息中，请先调整接单状态");
  if (!finance::depositMet(conn, workerId)) return refuse("保证金未足额，请先缴纳保证金");
  return true;
}

http::Result<http::Json> Orders::create(store::Connection& conn, const Actor& player, const http::Json& body,
                                        std::int64_t nowMs) {
  // `http::Fields` gathers errors across all the reads below, and they are reported together at
  // the `f.ok()` check.
  http::Fields f(body);
  std::string serviceId = f.text("serviceId", {.label = "服务", .maxChars = 64});
  std::string packageName = f.text("packageName", {.label = "套餐", .maxChars = 40});
  std::string nick = f.text("nick", {.label = "游戏昵称", .maxChars = 40});
  std::string gameUid = f.optionalText("gameUid", {.label = "游戏 UID", .minChars = 0, .maxChars = 40}).value_or("");
  std::string server = f.text("server", {.label = "游戏区服", .maxChars = 20});
  std::string note = f.optionalText("note", {.label = "服务需求", .minChars = 0, .maxChars = 200}).value_or("");
  std::string when = f.optionalText("when", {.label = "开始时间", .minChars = 0, .maxChars = 40}).value_or("");
  std::string desired = f.optionalText("desired", {.label = "指定打手", .minChars = 0, .maxChars = 60}).value_or("");
  auto quantity = f.optionalInteger("quantity", "数量", 1, 5);
  // Limited to 1 or 2, the same range as the `required_workers` CHECK in the schema.
  auto required = f.optionalInteger("requiredWorkers", "接单人数", 1, 2);
  bool urgent = f.boolean("urgent", false);
  bool coupon = f.boolean("coupon", false);
  if (!f.ok()) return f.failure();
  // The server must be byte-equal to one of the four entries in `kServers`.
  if (std::find(std::begin(kServers), std::end(kServers), server) == std::end(kServers))
    return http::invalid({{"server", "游戏区服不在可选范围内", "value"}});
  // A coupon can only be honoured through the pricer, so without a price function the request is
  // refused rather than priced without it.
  if (coupon && !pricer_.price) return http::fail(409, "优惠券暂不可用于下单，请取消勾选后重试。");
  auto expected = body.find("expectedAmount");
  // "amount" is read only when "expectedAmount" is absent. A value `yuanToCents` cannot convert
  // counts as missing.
  if (expected == body.end()) expected = body.find("amount");
  auto expectedCents = expected == body.end() ? std::nullopt : ledger::yuanToCents(*expected);
  if (!expectedCents) return http::invalid({{"expectedAmount", "缺少下单金额 expectedAmount", "missing"}});

  auto service = catalog_.find(conn, serviceId);
  if (!service || !service->listed) return http::fail(404, "服务不存在或已下架");
  const catalog::Package* package = nullptr;
  // The loop does not stop at the first match, so if two enabled packages share a name, the last
  // one wins.
  for (const auto& p : service->packages)
    if (p.name == packageName && p.enabled) package = &p;
  if (!package) return http::fail(409, "原服务或套餐已下架，请重新选择");

  Order o;
  o.id = newOrderId(nowMs);
  o.accountId = player.accountId;
  o.customerName = player.name;
  o.serviceId = service->id;
  o.packageName = package->name;
  o.serviceLabel = service->category + " · " + package->name;
  o.quantity = quantity.value_or(1);
  o.requiredWorkers = static_cast<int>(required.value_or(1));
  o.billingUnit = package->billingUnit;
  o.packageHours = package->hours;
  o.oncePerDay = package->oncePerDay;
  o.server = server;
  o.nick = nick;
  o.gameUid = gameUid;
  o.note = note;
  // A string of at least 16 characters whose fifth character is '-' is cut to its first 16
  // characters, and only that one character is checked. Anything else, including an empty `when`,
  // becomes the current Beijing minute.
  o.bookedTime = when.size() >= 16 && when[4] == '-' ? when.substr(0, 16) : market::beijingMinute(nowMs);
  // For example, a 2-hour package ordered three times gives "6小时", while an item package with
  // quantity 3 gives "3份".
  o.duration = o.billingUnit == "item" ? std::to_string(o.quantity) + "份" : std::to_string(o.packageHours * o.quantity) + "小时";
  o.createdMs = nowMs;
  o.updatedMs = nowMs;
  std::int64_t unit = package->priceCents;
  // "指定" + name + " · " + tier: a designated worker, with the level's surcharge per unit.
  if (desired.rfind("指定", 0) == 0) {
    // `std::string("指定").size()` is the UTF-8 byte length of the prefix. The name runs up to the
    // first " · ", and the tier text after it is ignored because the tier comes from the database.
    std::string name = desired.substr(std::string("指定").size());
    if (auto dot = name.find(" · "); dot != std::string::npos) name = name.substr(0, dot);
    // If several worker accounts share the name, the one with the lowest id is chosen.
    auto st = conn.prepare("SELECT a.id, p.level FROM accounts a JOIN worker_profiles p ON p.account_id = a.id "
                           "WHERE a.name = ? AND a.role = 'worker' ORDER BY a.id LIMIT 1");
    st.bind(1, name);
    if (!st.step()) return http::fail(409, "原指定打手已不可预约");
    if (st.integer(0) == player.accountId) return http::fail(409, "不能指定自己接单");
    o.preferredId = st.integer(0);
    o.profileOffer = true;
    // The tier surcharge is added per unit before the quantity multiplies it. A level missing from
    // `tierCents` adds nothing.
    if (auto tier = service->terms.tierCents.find(st.text(1)); tier != service->terms.tierCents.end()) unit += tier->second;
  }
  o.urgentCents = urgent ? service->terms.rushCents : 0;
  // For example, a unit price of 3000 plus a tier of 500 gives 3500. With quantity 2 and rush 1000
  // the amount is 3500 × 2 + 1000 = 8000 cents.
  o.amountCents = unit * o.quantity + o.urgentCents;
  std::string priceRuleKey = "standard";
  // When a pricer is set, its amount, rush charge, coupon and rule key replace the local
  // calculation entirely.
  if (pricer_.price) {
    auto priced = pricer_.price(conn, player.accountId, body, nowMs);
    if (!priced.ok()) return priced.failure();
    o.amountCents = priced->amountCents;
    o.urgentCents = priced->urgentCents;
    o.couponId = priced->couponId;
    priceRuleKey = priced->priceRuleKey;
  }
  // The order is made against the price the player saw: amount and price rule alike.
  auto expectedRule = body.find("expectedPriceRule");
  // A missing, non-string or empty "expectedPriceRule" skips the rule comparison, leaving only the
  // amount check.
  bool ruleMoved = expectedRule != body.end() && expectedRule->is_string() && !expectedRule->get<std::string>().empty() &&
                   expectedRule->get<std::string>() != priceRuleKey;
  if (*expectedCents != o.amountCents || ruleMoved)
    return http::failWithCode(409, "订单价格已变化，请重新核价后下单。", "price_changed");
  if (auto stored = store::getSetting(conn, "platform_rules")) {
    // Parsing without exceptions turns malformed text into a discarded value. That value is not an
    // object, so `rulesFrom` returns the default rules. When no setting exists, `o.rules` stays as
    // constructed.
    auto rules = http::Json::parse(*stored, nullptr, false);
    o.rules = rulesFrom(rules);
  }
  o.serviceTerms = {{"standard", service->terms.standard}, {"refundPolicy", service->terms.refundPolicy}};
  // Request proofs are up to three images with no minimum and no video. Wrapping them under
  // "files" lets `readFiles` check them as it checks any upload.
  auto proofs = body.contains("requestProofs") ? readFiles({{"files", body["requestProofs"]}}, 0, 3, false)
                                               : http::Result<std::vector<EvidenceFile>>(std::vector<EvidenceFile>{});
  if (!proofs.ok()) return proofs.failure();

  // The order row is written before the coupon is consumed, because `useCoupon` receives the new
  // order id.
  insertOrder(conn, o);
  if (o.couponId && !pricer_.useCoupon(conn, player.accountId, *o.couponId, o.id, nowMs))
    return http::fail(409, "该券状态已更新，请重新选择");
  storeFiles(conn, o.id, "request", std::nullopt, *proofs, nowMs);
  addHistory(conn, o.id, "订单已创建", "订单号 " + o.id, nowMs);
  // A `paymentMinutes` of zero schedules no expiry, so such an order waits unpaid with no timer.
  if (o.rules.paymentMinutes > 0)
    timers_.schedule(conn, "order_payment_expiry", o.id, nowMs + o.rules.paymentMinutes * kMinuteMs);
  // The order is re-read so the view carries what the database filled in itself, such as the
  // starting revision.
  auto fresh = loadOrder(conn, o.id);
  return orderJson(conn, *fresh, payments_, false, player.accountId, settings_.feeBps);
}

std::optional<http::Json> Orders::orderFor(store::Connection& conn, std::string_view orderId, const Actor& actor) {
  auto o = loadOrder(conn, orderId);
  if (!o) return std::nullopt;
  // An owner sees only their own orders, in the player view. Anyone else's order looks the same as
  // a missing one.
  if (actor.kind == kOwner) {
    if (o->accountId != actor.accountId) return std::nullopt;
    return orderJson(conn, *o, payments_, false, actor.accountId, settings_.feeBps);
  }
  // The back office and the system get the worker view with viewer id 0.
  if (actor.kind == kOffice || actor.kind == kSystem) return orderJson(conn, *o, payments_, true, 0, settings_.feeBps);
  bool related = o->participant(actor.accountId) ||
                 (o->reservation && o->reservation->teammateId == actor.accountId);
  // A pool order is visible to any worker other than its owner while it is paid, dispatched to the
  // pool and still waiting for workers.
  bool pool = o->dispatchMode == "pool" && o->paidMs && (o->status == "待接单" || o->status == "待打手确认") &&
              o->accountId != actor.accountId;
  if (!related && !pool) return std::nullopt;
  auto view = orderJson(conn, *o, payments_, true, actor.accountId, settings_.feeBps);
  std::string reason;
  bool can = canAcceptOrders(conn, actor.accountId, &reason);
  // The taking block is checked only for non-participants. A participant always gets
  // `canAcceptOrder` false, but keeps whatever reason the qualification check gave.
  if (can && !o->participant(actor.accountId))
    if (auto block = takingBlock(conn, catalog_, *o, actor.accountId)) can = false, reason = *block;
  view["canAcceptOrder"] = can && !o->participant(actor.accountId);
  view["acceptanceBlockedReason"] = can ? "" : reason;
  return view;
}

http::Json Orders::playerOrders(store::Connection& conn, std::int64_t accountId) {
  std::vector<std::string> ids;
  {
    // Newest first, with ties broken by id descending. `loadOrders` returns the orders in the
    // order of `ids`.
    auto st = conn.prepare("SELECT id FROM orders WHERE account_id = ? ORDER BY created_ms DESC, id DESC");
    st.bind(1, accountId);
    while (st.step()) ids.push_back(st.text(0));
  }
  auto orders = loadOrders(conn, ids);
  auto extras = loadExtras(conn, ids, false, accountId);
  http::Json out = http::Json::array();
  for (const auto& o : orders) out.push_back(orderJson(o, extras[o.id], false, accountId, settings_.feeBps));
  return out;
}

http::Json Orders::workerOrders(store::Connection& conn, std::int64_t workerId) {
  // Read as a set: a handful of statements however many orders the pool holds.
  auto ids = workerOrderIds(conn, workerId);
  // Worker qualification and the taking check are built once and shared across every order in the
  // list.
  auto orders = loadOrders(conn, ids);
  auto extras = loadExtras(conn, ids, true, workerId);
  std::vector<std::pair<std::int64_t, http::Json>> rows;
  Qualification q;
  q.ok = canAcceptOrders(conn, workerId, &q.reason);
  TakingCheck taking(conn, catalog_, workerId);
  for (const auto& o : orders) {
    auto view = orderJson(o, extras[o.id], true, workerId, settings_.feeBps);
    auto viewer = takingFields(o, workerId, q, taking);
    view["canAcceptOrder"] = viewer.canAccept;
    view["acceptanceBlockedReason"] = viewer.blockedReason;
    rows.push_back({o.createdMs, std::move(view)});
  }
  // Rows are re-sorted by `listedBefore` on creation time and id, because `workerOrderIds` and
  // `loadOrders` do not fix this order.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return listedBefore(a.first, a.second["id"].template get_ref<const std::string&>(), b.first,
                        b.second["id"].template get_ref<const std::string&>());
  });
  http::Json out = http::Json::array();
  for (auto& [_, v] : rows) out.push_back(std::move(v));
  return out;
}

bool Orders::hasPaidOrder(store::Connection& conn, std::string_view accountId) {
  auto st = conn.prepare("SELECT 1 FROM orders WHERE account_id = ? AND paid_ms IS NOT NULL LIMIT 1");
  // The account id must be decimal text, because `std::stoll` throws on anything it cannot parse.
  st.bind(1, static_cast<std::int64_t>(std::stoll(std::string(accountId))));
  return st.step();
}

void Orders::putReview(store::Connection& conn, const Review& r) {
  // `order_id` is the primary key of `order_reviews`, so a second review for the same order makes
  // this insert fail.
  conn.prepare("INSERT INTO order_reviews (order_id, account_id, score, worker_scores, comment, created_ms) "
               "VALUES (?, ?, ?, ?, ?, ?)")
      .bind(1, r.orderId)
      .bind(2, static_cast<std::int64_t>(std::stoll(r.accountId)))
      .bind(3, r.score)
      .bind(4, r.workerScores.dump())
      .bind(5, r.comment)
      .bind(6, r.createdMs)
      .run();
}

http::Json Orders::playerReviews(store::Connection& conn, std::string_view accountId) {
  auto st = conn.prepare("SELECT order_id, score, worker_scores, comment, created_ms FROM order_reviews "
                         "WHERE account_id = ? ORDER BY created_ms DESC");
  st.bind(1, static_cast<std::int64_t>(std::stoll(std::string(accountId))));
  http::Json out = http::Json::array();
  while (st.step())
    out.push_back({{"order_id", st.text(0)},
                   {"score", st.integer(1)},
                   {"workerScores", market::parseColumn(st.text(2), http::Json::object())},
                   {"comment", st.text(3)},
                   {"time", isoTime(st.integer(4))}});
  return out;
}

http::Json Orders::workerReviews(store::Connection& conn, std::string_view workerId, std::string_view workerName) {
  // Only orders on which this worker's participation is "accepted" count, so invitations that were
  // never confirmed leave no review here.
  auto st = conn.prepare(
      "SELECT r.order_id, r.score, r.worker_scores, r.comment, r.created_ms FROM order_reviews r "
      "JOIN order_participants p ON p.order_id = r.order_id AND p.status = 'accepted' "
      "WHERE p.worker_id = ? ORDER BY r.created_ms DESC");
  st.bind(1, static_cast<std::int64_t>(std::stoll(std::string(workerId))));
  http::Json out = http::Json::array();
  while (st.step()) {
    auto scores = market::parseColumn(st.text(2), http::Json::object());
    auto own = scores.find(std::string(workerName));
    // The worker's own score, keyed by their display name, replaces the overall score only when it
    // is a JSON integer.
    std::int64_t score = own != scores.end() && own->is_number_integer() ? own->get<std::int64_t>() : st.integer(1);
    out.push_back({{"order_id", st.text(0)}, {"score", score}, {"comment", st.text(3)}, {"time", isoTime(st.integer(4))}});
  }
  return out;
}

http::Json Orders::workerPerformance(store::Connection& conn, std::string_view workerId) {
  std::int64_t worker = std::stoll(std::string(workerId));
  auto st = conn.prepare(
      "SELECT o.id, o.service_label, o.status, p.joined_ms, o.ended_ms, p.status, p.accepted_ms, o.accepted_ms "
      "FROM orders o JOIN order_participants p ON p.order_id = o.id WHERE p.worker_id = ? ORDER BY o.created_ms DESC");
  st.bind(1, worker);
  http::Json records = http::Json::array();
  std::int64_t completed = 0, closed = 0;
  // Every participation is listed, invited ones included, but the two counters count only accepted
  // seats.
  while (st.step()) {
    std::string status = st.text(2);
    bool accepted = st.text(5) == "accepted";
    bool done = status == "已完成";
    bool ended = done || status == "已退款" || status == "已取消";
    // Each bool adds 0 or 1. `closed` counts completed, refunded and cancelled orders, so it is
    // never less than `completed`.
    completed += done && accepted;
    closed += ended && accepted;
    records.push_back({{"orderId", st.text(0)},
                       {"service", st.text(1)},
                       {"warranty", false},
                       {"invitedAt", isoTime(st.integer(3))},
                       {"acceptedAt", st.isNull(6) ? http::Json() : http::Json(isoTime(st.integer(6)))},
                       {"endedAt", st.isNull(4) ? http::Json() : http::Json(isoTime(st.integer(4)))},
                       {"outcome", status},
                       {"confirmedAt", st.isNull(7) ? http::Json() : http::Json(isoTime(st.integer(7)))}});
  }
  // Today's income: what matured into the worker's accounts since Beijing midnight.
  auto today = conn.prepare(
      "SELECT COALESCE(SUM(l.cents), 0) FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
      "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.kind = 'order_settlement' AND a.kind = 'worker_settling' "
      "AND a.owner = ? AND j.created_ms >= ?");
  // The owner is bound as the worker id's text, matching how ledger owners are written. The day
  // starts at Beijing midnight by the injected clock.
  today.bind(1, std::string(workerId)).bind(2, market::beijingDayStart(clock_.nowMs()));
  // An aggregate with COALESCE always yields one row, so column 0 is readable even when nothing
  // matured today.
  today.step();
  return {{"records", records}, {"closed", closed}, {"completed", completed}, {"todayIncomeCents", today.integer(0)}};
}

// Runs the ledger's invariant checks over the set of order money that Payments reports.
http::Json Orders::ledgerCheck(store::Connection& conn) { return ledger::check(conn, payments_.orderMoney(conn)); }

}  // namespace orvex::orders
