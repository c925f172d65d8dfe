/*
 * Prices an order request for a player. It validates the body and checks the package and its
 * once-per-day limit. Then it adds the chosen worker's tier surcharge, the back office's price
 * rule and the rush fee, and finally applies a coupon and the membership discount taken from
 * Promotions::answer. price returns a Priced and json renders it. The quote route runs price on a
 * read connection, sweeping timers first only when one of this player's own timers is due. The dev
 * route stores the price rule as a versioned JSON setting, which rule reads back.
 */
#include "quote/quote.h"

#include "market/caller.h"

namespace orvex::quote {
namespace {

constexpr const char* kRuleSetting = "quote_price_rule";

// Rounds a share of `cents` in basis points half away from zero, so a signed rule and a
// discount round the same way on the quote and at creation.
std::int64_t share(std::int64_t cents, std::int64_t bps) {
  // Example: 15 cents at 5000 bps is 75000; adding 5000 gives 80000, and dividing gives 8. At
  // -5000 bps the same steps give -8, so halves move away from zero on both sides.
  std::int64_t scaled = cents * bps;
  return scaled >= 0 ? (scaled + 5000) / 10000 : -((-scaled + 5000) / 10000);
}

// The player's unpaid order that holds a once-per-day or first-order offer, if any.
std::optional<std::string> unpaidOrder(store::Connection& conn, store::AccountId player, const char* condition,
                                       std::int64_t sinceMs) {
  // condition is pasted into the SQL, so it must be a fixed fragment written in this file; the
  // newest matching unpaid order created at or after sinceMs is answered.
  auto st = conn.prepare(std::string("SELECT id FROM orders WHERE account_id = ? AND status = '待付款' AND created_ms >= ? AND ") +
                         condition + " ORDER BY created_ms DESC LIMIT 1");
  st.bind(1, player).bind(2, sinceMs);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// Whether a timed event that changes this player's answer is due: an unpaid order's payment
// expiry (it frees the once-per-day and first-order holds and the coupon) or a refund of one
// of their orders (a refunded cancellation gives its coupon back). Looked up from the player's
// own orders through the indexes, so the cost does not grow with everyone else's timers.
bool ownTimersDue(store::Connection& conn, store::AccountId player, std::int64_t nowMs) {
  // LIMIT 1 applies to the whole UNION ALL, so the query yields at most one row whichever kind of
  // timer is due.
  auto st = conn.prepare(
      "SELECT 1 FROM orders o JOIN due_events d ON d.kind = 'order_payment_expiry' AND d.subject = o.id "
      "WHERE o.account_id = ?1 AND o.status = '待付款' AND d.due_ms <= ?2 "
      "UNION ALL "
      "SELECT 1 FROM orders o JOIN refunds r ON r.order_id = o.id AND r.state = 'pending' "
      "JOIN due_events d ON d.kind = 'refund' AND d.subject = r.id "
      "WHERE o.account_id = ?1 AND d.due_ms <= ?2 LIMIT 1");
  st.bind(1, player).bind(2, nowMs);
  return st.step();
}

}  // namespace

Quote::Quote(store::Database& db, Clock& clock, auth::Auth& auth, catalog::Catalog& catalog, workers::Workers& workers,
             promotions::Promotions& promotions, timers::Timers& timers)
    : db_(db), clock_(clock), auth_(auth), catalog_(catalog), workers_(workers), promotions_(promotions), timers_(timers) {}

std::optional<PriceRule> Quote::rule(store::Connection& conn) {
  auto stored = store::getSetting(conn, kRuleSetting);
  if (!stored) return std::nullopt;
  // Parsed without exceptions: malformed text becomes a discarded value, which is not an object
  // and so counts as no rule. A rule whose active is false or missing also counts as none.
  auto v = http::Json::parse(*stored, nullptr, false);
  if (!v.is_object() || !v.value("active", false)) return std::nullopt;
  return PriceRule{v.value("name", ""), v.value("bps", std::int64_t{0}), v.value("version", std::int64_t{0})};
}

http::Result<Priced> Quote::price(store::Connection& conn, store::AccountId player, const http::Json& body,
                                  std::int64_t nowMs) {
  http::Fields f(body);
  std::string serviceId = f.text("serviceId", {.label = "服务", .maxChars = 64});
  std::string packageName = f.text("packageName", {.label = "套餐", .maxChars = 40});
  std::string desired = f.optionalText("desired", {.label = "指定打手", .minChars = 0, .maxChars = 60}).value_or("");
  // A given quantity must be 1 to 5; an absent one defaults to 1 below.
  auto quantity = f.optionalInteger("quantity", "数量", 1, 5);
  f.optionalInteger("requiredWorkers", "接单人数", 1, 2);
  bool urgent = f.boolean("urgent", false);
  bool coupon = f.boolean("coupon", false);
  std::string couponId = f.optionalText("couponId", {.label = "优惠券", .minChars = 0, .maxChars = 64}).value_or("");
  // Asking for a coupon without naming one fails as a field error instead of quietly quoting with
  // no coupon.
  f.require(!coupon || !couponId.empty(), "couponId", "请选择优惠券");
  if (!f.ok()) return f.failure();

  auto service = catalog_.find(conn, serviceId);
  if (!service || !service->listed) return http::fail(404, "服务不存在或已下架");
  const catalog::Package* package = nullptr;
  for (const auto& p : service->packages)
    if (p.name == packageName && p.enabled) package = &p;
  if (!package) return http::fail(409, "原服务或套餐已下架，请重新选择");

  Priced q;
  q.quantity = quantity.value_or(1);
  q.packageUnitCents = package->priceCents;
  if (package->oncePerDay) {
    if (q.quantity != 1) return http::fail(409, "该套餐每单限购 1 个");
    std::int64_t today = market::beijingDayStart(nowMs);
    // An unpaid daily order is reported first, with its order id and its own code; only then is a
    // paid daily order from today checked.
    if (auto pending = unpaidOrder(conn, player, "once_per_day = 1", today))
      return http::failWithCode(409, "你今天已有一笔待付款的每日套餐订单，请先完成支付或取消。",
                                "daily_package_order_pending", *pending);
    auto st = conn.prepare("SELECT 1 FROM orders WHERE account_id = ? AND once_per_day = 1 AND created_ms >= ? "
                           "AND paid_ms IS NOT NULL LIMIT 1");
    st.bind(1, player).bind(2, today);
    if (st.step()) return http::fail(409, "每日套餐每天限购 1 单，北京时间零点后可再次购买。");
  }
  // "指定" + name + " · " + tier label: the surcharge of the worker's level, per unit.
  if (desired.rfind("指定", 0) == 0) {
    // Example: "指定A · x" gives the name A; without the " · " separator the whole remainder is
    // taken as the name.
    std::string name = desired.substr(std::string("指定").size());
    if (auto dot = name.find(" · "); dot != std::string::npos) name = name.substr(0, dot);
    auto worker = workers_.findByName(conn, name);
    if (!worker) return http::fail(409, "原指定打手已不可预约");
    if (worker->id == player) return http::fail(409, "不能指定自己接单");
    // A worker level with no entry in the service's tier table leaves tierExtraCents unset.
    if (auto tier = service->terms.tierCents.find(worker->level); tier != service->terms.tierCents.end())
      q.tierExtraCents = tier->second;
  }
  // Example: unit 10000, tier 2000 and quantity 2 give a base of 24000. A rule of -1000 bps gives
  // ruleCents -2400, and an urgent fee of 500 makes the subtotal 21600 + 500 = 22100.
  std::int64_t base = (q.packageUnitCents + q.tierExtraCents) * q.quantity;
  q.rule = rule(conn);
  if (q.rule) q.ruleCents = share(base, q.rule->bps);
  // The key carries the version of the rule this quote used, so quotes made under different rules
  // have different keys.
  q.priceRuleKey = q.rule ? "rule-" + std::to_string(q.rule->version) : "standard";
  q.urgentCents = urgent ? service->terms.rushCents : 0;
  // The rule can bring base down to zero but never below it, and the rush fee is added after that
  // clamp.
  std::int64_t subtotal = std::max<std::int64_t>(0, base + q.ruleCents) + q.urgentCents;

  // The view includes first-order coupons and their blocked reasons, so the coupon checks below
  // match what the player was shown.
  auto promotions = promotions_.answer(conn, player, true, true);
  if (coupon) {
    const http::Json* chosen = nullptr;
    for (const auto& c : promotions["coupons"])
      if (c["id"] == couponId) chosen = &c;
    if (!chosen) return http::fail(409, "优惠券不存在，请重新选择");
    bool firstOrder = (*chosen)["first_order_bps"].is_number_integer();
    if (firstOrder) {
      // A first-order offer held by an unpaid order stays with that order until it is paid or closed.
      if (auto pending = unpaidOrder(conn, player,
                                     "coupon_id IN (SELECT id FROM coupons WHERE first_order_bps IS NOT NULL)", 0))
        return http::failWithCode(409, "首单优惠已用于一笔待付款订单，请先完成支付或取消该订单。",
                                  "first_order_discount_pending", *pending);
    }
    // This runs after the pending first-order check, so that case keeps its own error code; the
    // blocked reason, when present, is passed on to the player.
    if (!(*chosen)["usable"].get<bool>()) {
      std::string reason = chosen->value("blockedReason", "");
      return http::fail(409, reason.empty() ? "该券状态已更新，请重新选择" : reason);
    }
    std::int64_t threshold = (*chosen)["threshold_cents"].get<std::int64_t>();
    // The threshold is compared with the subtotal after the rule and the rush fee but before any
    // discount.
    if (subtotal < threshold) return http::fail(409, "订单金额未满足该优惠券的使用门槛");
    if (firstOrder) {
      q.firstOrderBps = (*chosen)["first_order_bps"].get<std::int64_t>();
      // first_order_bps is the share left to pay. Continuing the example at 5000 bps: 22100 -
      // share(22100, 5000) = 22100 - 11050 = 11050 off.
      q.discountCents = subtotal - share(subtotal, *q.firstOrderBps);
    } else {
      // A fixed coupon never takes more than the subtotal.
      q.discountCents = std::min(subtotal, (*chosen)["discount_cents"].get<std::int64_t>());
    }
    q.couponId = couponId;
  }
  if (const auto& m = promotions["membership"]; m.is_object()) {
    q.memberDiscountPercent = m.value("discount_percent", std::int64_t{0});
    // The member discount applies after the coupon, and the division truncates. Example: 10
    // percent of 22100 - 11050 = 11050 is 1105, so amountCents is 22100 - 11050 - 1105 = 9945.
    q.memberDiscountCents = (subtotal - q.discountCents) * q.memberDiscountPercent / 100;
  }
  q.amountCents = subtotal - q.discountCents - q.memberDiscountCents;
  return q;
}

http::Json Quote::json(const Priced& q) {
  return {{"amountCents", q.amountCents},
          {"packageUnitCents", q.packageUnitCents},
          {"tierExtraCents", q.tierExtraCents},
          {"quantity", q.quantity},
          {"urgentCents", q.urgentCents},
          {"discountCents", q.discountCents},
          {"firstOrderDiscount", q.firstOrderBps ? http::Json{{"payableBps", *q.firstOrderBps}} : http::Json()},
          {"appliedPriceRule", q.rule ? http::Json{{"name", q.rule->name}, {"totalCents", q.ruleCents}} : http::Json()},
          {"memberDiscountPercent", q.memberDiscountPercent},
          {"memberDiscountCents", q.memberDiscountCents},
          {"priceRuleKey", q.priceRuleKey},
          {"couponId", q.couponId ? http::Json(*q.couponId) : http::Json()}};
}

void Quote::registerRoutes(http::Router& router) {
  router.post("/api/catalog/quote", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "user") return http::fail(403, "请在用户端下单");
    auto now = clock_.nowMs();
    auto answer = [&](store::Connection& conn) {
      auto q = price(conn, caller->accountId(), req.json, now);
      if (!q.ok()) return q.failure();
      return http::Response::json(json(*q));
    };
    // A read: the timers run first only when one that this answer depends on is due.
    {
      auto conn = db_.read();
      if (!ownTimersDue(*conn, caller->accountId(), now)) return answer(*conn);
    }
    // The first connection was released at the end of its scope before this sweep, and a fresh
    // read is opened after it so the answer reads the state that follows the sweep.
    timers_.sweepIfDue(now);
    auto conn = db_.read();
    return answer(*conn);
  });
}

void Quote::registerDevRoutes(http::Router& router) {
  // The back office's price rule: {"name":"晚高峰","bps":1000}; {"active":false} lifts it.
  // Every change moves the version, so quotes made before it no longer match at creation.
  router.put("/api/dev/price-rule", [this](http::Request& req) {
    http::Fields f(req.json);
    bool active = f.boolean("active", true);
    std::string name = f.optionalText("name", {.label = "调价名称", .maxChars = 20}).value_or("");
    auto bps = f.optionalInteger("bps", "调价比例", -5000, 5000);
    f.require(!active || (!name.empty() && bps), "name", "需要 name 与 bps");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    std::int64_t version = 1;
    // Each write raises the stored version by one, deactivation included; a missing setting, or
    // one that is not an object, restarts the version at 1.
    if (auto stored = store::getSetting(tx.connection(), kRuleSetting)) {
      auto v = http::Json::parse(*stored, nullptr, false);
      if (v.is_object()) version = v.value("version", std::int64_t{0}) + 1;
    }
    // An inactive rule is stored with name and bps defaulting to empty and 0, and rule() ignores
    // it either way.
    http::Json value = {{"active", active}, {"name", name}, {"bps", bps.value_or(0)}, {"version", version}};
    store::putSetting(tx.connection(), kRuleSetting, value.dump());
    tx.commit();
    return http::Response::json(value);
  });
}

}  // namespace orvex::quote
