/*
 * Stores membership plans, per-account memberships, coupons and per-account coupon claims, and
 * answers what a player may use. A coupon's state is never stored: each read derives it from the
 * claim row, the status of the order that used it and the coupon's end time. useCoupon links a
 * claim to an order, and releaseCoupon unlinks it. membership weighs the stored membership against
 * the level earned by spending. answer bundles plans, that membership and the coupon list for the
 * routes and for any caller needing the same view. migrate creates the four tables and must run
 * first.
 */
#include "promotions/promotions.h"

#include "market/caller.h"

namespace orvex::promotions {
namespace {

const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE membership_plans (
        level                  INTEGER PRIMARY KEY CHECK (level BETWEEN 1 AND 3),
        title                  TEXT NOT NULL,
        plan                   TEXT NOT NULL,
        description            TEXT NOT NULL,
        number_digits          INTEGER NOT NULL DEFAULT 4,
        discount_percent       INTEGER NOT NULL CHECK (discount_percent BETWEEN 0 AND 100),
        coupon_value_cents     INTEGER NOT NULL DEFAULT 0,
        coupon_threshold_cents INTEGER NOT NULL DEFAULT 0,
        duration_days          INTEGER NOT NULL DEFAULT 30,
        price_cents            INTEGER NOT NULL CHECK (price_cents >= 0),
        version                INTEGER NOT NULL DEFAULT 1
      ) STRICT;
      CREATE TABLE memberships (
        account_id INTEGER PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,
        level      INTEGER NOT NULL REFERENCES membership_plans (level),
        source     TEXT NOT NULL CHECK (source IN ('purchase', 'spending', 'recharge')),
        expires_ms INTEGER
      ) STRICT;
      CREATE TABLE coupons (
        id              TEXT PRIMARY KEY,
        position        INTEGER NOT NULL,
        title           TEXT NOT NULL,
        discount_cents  INTEGER NOT NULL DEFAULT 0 CHECK (discount_cents >= 0),
        first_order_bps INTEGER CHECK (first_order_bps IS NULL OR first_order_bps BETWEEN 1 AND 10000),
        threshold_cents INTEGER NOT NULL DEFAULT 0 CHECK (threshold_cents >= 0),
        end_ms          INTEGER NOT NULL
      ) STRICT;
      CREATE TABLE coupon_claims (
        coupon_id     TEXT NOT NULL REFERENCES coupons (id) ON DELETE CASCADE,
        account_id    INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        claimed_ms    INTEGER NOT NULL,
        used_order_id TEXT,
        PRIMARY KEY (coupon_id, account_id)
      ) STRICT;
    )sql"},
};

// Reads the eleven kPlanColumns starting at column c, so a query can append more columns after
// them and read those from index c + 11.
http::Json planJson(store::Statement& st, int c) {
  return {{"level", st.integer(c)},
          {"title", st.text(c + 1)},
          {"plan", st.text(c + 2)},
          {"description", st.text(c + 3)},
          {"numberDigits", st.integer(c + 4)},
          {"discount_percent", st.integer(c + 5)},
          {"coupon_value_cents", st.integer(c + 6)},
          {"coupon_threshold_cents", st.integer(c + 7)},
          {"duration_days", st.integer(c + 8)},
          {"price_cents", st.integer(c + 9)},
          {"version", st.integer(c + 10)}};
}

// A coupon whose order was cancelled (unpaid, or refunded through its cancellation) is free
// again; `?` stands for the order id column. Derived at every read, so it follows the order.
std::string orderReturnsCoupon(std::string_view orderColumn) {
  // The argument is pasted into the SQL as text, so it must be a column expression such as
  // coupon_claims.used_order_id and never a request value. A refunded order frees its coupon only
  // when an order_cancellations row exists for it.
  std::string c(orderColumn);
  return "EXISTS (SELECT 1 FROM orders ro WHERE ro.id = " + c + " AND (ro.status = '已取消' OR (ro.status = '已退款' "
         "AND EXISTS (SELECT 1 FROM order_cancellations oc WHERE oc.order_id = ro.id))))";
}

constexpr const char* kPlanColumns =
    "p.level, p.title, p.plan, p.description, p.number_digits, p.discount_percent, p.coupon_value_cents, "
    "p.coupon_threshold_cents, p.duration_days, p.price_cents, p.version";

// Reads "true"/"false" flags of the query; anything else is refused rather than guessed.
std::optional<bool> flag(const http::Request& req, std::string_view name, bool& bad) {
  auto v = req.queryValue(name);
  // An absent parameter yields nullopt, so the caller's value_or default applies. The only
  // accepted spellings are "true"/"1" and "false"/"0"; anything else sets bad and also yields
  // nullopt.
  if (!v) return std::nullopt;
  if (*v == "true" || *v == "1") return true;
  if (*v == "false" || *v == "0") return false;
  bad = true;
  return std::nullopt;
}

}  // namespace

Promotions::Promotions(store::Database& db, Clock& clock, auth::Auth& auth, orders::Orders& orders)
    : db_(db), clock_(clock), auth_(auth), orders_(orders) {}

void Promotions::migrate() { db_.migrate("promotions", kMigrations); }

void Promotions::putPlan(store::Connection& conn, const Plan& p) {
  // This upsert is keyed on level. A new row takes p.version, but an update ignores p.version and
  // adds one to the stored version, so every republish of a plan changes its version.
  conn.prepare("INSERT INTO membership_plans (level, title, plan, description, number_digits, discount_percent, "
               "coupon_value_cents, coupon_threshold_cents, duration_days, price_cents, version) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (level) DO UPDATE SET title = excluded.title, "
               "plan = excluded.plan, description = excluded.description, number_digits = excluded.number_digits, "
               "discount_percent = excluded.discount_percent, coupon_value_cents = excluded.coupon_value_cents, "
               "coupon_threshold_cents = excluded.coupon_threshold_cents, duration_days = excluded.duration_days, "
               "price_cents = excluded.price_cents, version = membership_plans.version + 1")
      .bind(1, p.level)
      .bind(2, p.title)
      .bind(3, p.plan)
      .bind(4, p.description)
      .bind(5, p.numberDigits)
      .bind(6, p.discountPercent)
      .bind(7, p.couponValueCents)
      .bind(8, p.couponThresholdCents)
      .bind(9, p.durationDays)
      .bind(10, p.priceCents)
      .bind(11, p.version)
      .run();
}

void Promotions::putCoupon(store::Connection& conn, const Coupon& c, int position) {
  auto st = conn.prepare(
      "INSERT INTO coupons (id, position, title, discount_cents, first_order_bps, threshold_cents, end_ms) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET position = excluded.position, "
      "title = excluded.title, discount_cents = excluded.discount_cents, first_order_bps = excluded.first_order_bps, "
      "threshold_cents = excluded.threshold_cents, end_ms = excluded.end_ms");
  st.bind(1, c.id).bind(2, position).bind(3, c.title).bind(4, c.discountCents);
  // A missing firstOrderBps is stored as NULL, which is how answer tells a fixed-amount coupon
  // from a first-order one.
  if (c.firstOrderBps) st.bind(5, *c.firstOrderBps);
  else st.bind(5, nullptr);
  st.bind(6, c.thresholdCents).bind(7, c.endMs).run();
}

void Promotions::claim(store::Connection& conn, std::string_view couponId, store::AccountId accountId,
                       std::int64_t atMs) {
  // DO NOTHING keeps the first claimed_ms and any used_order_id, so a repeated claim changes
  // nothing.
  conn.prepare("INSERT INTO coupon_claims (coupon_id, account_id, claimed_ms) VALUES (?, ?, ?) "
               "ON CONFLICT (coupon_id, account_id) DO NOTHING")
      .bind(1, couponId)
      .bind(2, accountId)
      .bind(3, atMs)
      .run();
}

bool Promotions::useCoupon(store::Connection& conn, std::string_view couponId, store::AccountId accountId,
                           std::string_view orderId, std::int64_t atMs) {
  // There are three outcomes. With no claim row yet, the SELECT inserts a row that is claimed and
  // used at once, but only when the coupon exists and its end_ms is after atMs. An existing claim
  // with no order, or whose order gave the coupon back, has its used_order_id replaced. A claim
  // still held by a live order is left alone. Numbered parameters let ?3 serve as both claimed_ms
  // and the end-time check.
  conn.prepare("INSERT INTO coupon_claims (coupon_id, account_id, claimed_ms, used_order_id) "
               "SELECT id, ?2, ?3, ?4 FROM coupons WHERE id = ?1 AND end_ms > ?3 "
               "ON CONFLICT (coupon_id, account_id) DO UPDATE SET used_order_id = excluded.used_order_id "
               "WHERE coupon_claims.used_order_id IS NULL OR " + orderReturnsCoupon("coupon_claims.used_order_id"))
      .bind(1, couponId)
      .bind(2, accountId)
      .bind(3, atMs)
      .bind(4, orderId)
      .run();
  // One row is inserted or updated when the use succeeds; zero means the coupon is missing, has
  // ended or is still held by another order.
  return conn.changes() == 1;
}

void Promotions::releaseCoupon(store::Connection& conn, std::string_view orderId) {
  // Clears the link on each claim tied to this order; the claim rows themselves stay, so those
  // coupons read as claimed but not used.
  conn.prepare("UPDATE coupon_claims SET used_order_id = NULL WHERE used_order_id = ?").bind(1, orderId).run();
}

void Promotions::grantMembership(store::Connection& conn, store::AccountId accountId, int level,
                                 std::string_view source, std::optional<std::int64_t> expiresMs) {
  // Each account holds one membership row, so a new grant replaces the old level, source and
  // expiry outright, even when the old level was higher.
  auto st = conn.prepare(
      "INSERT INTO memberships (account_id, level, source, expires_ms) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (account_id) DO UPDATE SET level = excluded.level, source = excluded.source, "
      "expires_ms = excluded.expires_ms");
  st.bind(1, accountId).bind(2, level).bind(3, source);
  // No expiry is stored as NULL, and the read in membership treats NULL as never expiring.
  if (expiresMs) st.bind(4, *expiresMs);
  else st.bind(4, nullptr);
  st.run();
}

http::Json Promotions::membership(store::Connection& conn, store::AccountId accountId, std::int64_t nowMs) {
  http::Json stored;
  {
    // Expired rows are filtered out here, so a lapsed purchase falls through to the spending level
    // below.
    auto st = conn.prepare(std::string("SELECT ") + kPlanColumns +
                           ", m.source, m.expires_ms FROM memberships m JOIN membership_plans p ON p.level = m.level "
                           "WHERE m.account_id = ? AND (m.expires_ms IS NULL OR m.expires_ms > ?)");
    st.bind(1, accountId).bind(2, nowMs);
    if (st.step()) {
      stored = planJson(st, 0);
      stored["source"] = st.text(11);
      stored["expires_at"] = st.isNull(12) ? http::Json() : http::Json(isoTime(st.integer(12)));
    }
  }
  int earned = spendingLevel(spendingCents(conn, accountId));
  // The spending level wins only when it is strictly higher. Example: a stored level-2 purchase
  // with spending at level 1 returns the stored row, while spending at level 3 returns plan 3 with
  // source spending and no expiry. With neither, the answer is null.
  if (earned == 0 || (stored.is_object() && stored["level"].get<int>() >= earned)) return stored;
  auto st = conn.prepare(std::string("SELECT ") + kPlanColumns + " FROM membership_plans p WHERE p.level = ?");
  st.bind(1, earned);
  // With no plan row for the earned level, the stored membership is answered instead, which may be
  // null.
  if (!st.step()) return stored;
  http::Json m = planJson(st, 0);
  m["source"] = "spending";
  m["expires_at"] = nullptr;
  return m;
}

http::Json Promotions::answer(store::Connection& conn, store::AccountId accountId, bool includeFirstOrder,
                              bool explain) {
  std::int64_t now = clock_.nowMs();
  http::Json plans = http::Json::array();
  {
    // Ordered by level, so plans[0], answered below as plan, is the lowest level.
    auto st = conn.prepare(std::string("SELECT ") + kPlanColumns + " FROM membership_plans p ORDER BY p.level");
    while (st.step()) plans.push_back(planJson(st, 0));
  }
  http::Json membership = this->membership(conn, accountId, now);
  bool paidBefore = orders_.hasPaidOrder(conn, accountId.text());
  http::Json coupons = http::Json::array();
  // The LEFT JOIN keeps every coupon, claimed or not. The claimed column is true only when a claim
  // row exists, and the used order id is nulled when that order gave the coupon back.
  auto st = conn.prepare(
      std::string("SELECT c.id, c.title, c.discount_cents, c.first_order_bps, c.threshold_cents, c.end_ms, "
      "cl.claimed_ms IS NOT NULL, CASE WHEN " + orderReturnsCoupon("cl.used_order_id") +
      " THEN NULL ELSE cl.used_order_id END FROM coupons c "
      "LEFT JOIN coupon_claims cl ON cl.coupon_id = c.id AND cl.account_id = ? "
      "ORDER BY c.position, c.id"));
  st.bind(1, accountId);
  while (st.step()) {
    bool firstOrder = !st.isNull(3);
    // First-order coupons are left out entirely unless includeFirstOrder is set.
    if (firstOrder && !includeFirstOrder) continue;
    bool claimed = st.integer(6) != 0;
    bool used = !st.isNull(7);
    bool expired = st.integer(5) <= now;
    // Used outranks expired, and expired outranks claimed. Example: a coupon used by an order and
    // since past its end still reads as used.
    std::string state = used ? "已使用" : expired ? "已过期" : claimed ? "可使用" : "可领取";
    std::string blocked;
    // Blocking reasons follow the same ranking; a first-order coupon is blocked only for an
    // account that already has a paid order.
    if (used) blocked = "已用于订单 " + st.text(7);
    else if (expired) blocked = "优惠券已过期";
    else if (firstOrder && paidBefore) blocked = "仅限新用户首单使用";
    // An unclaimed coupon still counts as usable: checkout claims it when chosen.
    http::Json c = {{"id", st.text(0)},
                    {"title", st.text(1)},
                    {"state", state},
                    {"usable", blocked.empty()},
                    {"claimed", claimed},
                    {"discount_cents", st.integer(2)},
                    {"first_order_bps", firstOrder ? http::Json(st.integer(3)) : http::Json()},
                    {"threshold_cents", st.integer(4)},
                    {"end_date", market::beijingDate(st.integer(5))},
                    {"usedOrderId", used ? http::Json(st.text(7)) : http::Json()}};
    // blockedReason is present only when explain is set, and it is empty for a usable coupon.
    if (explain) c["blockedReason"] = blocked;
    coupons.push_back(std::move(c));
  }
  return {{"plans", plans},
          {"plan", plans.empty() ? http::Json() : plans[0]},
          {"membership", membership},
          {"coupons", coupons}};
}

void Promotions::registerRoutes(http::Router& router) {
  router.get("/api/promotions", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // Both flags share bad, so one malformed value fails the request once both have been read.
    bool bad = false;
    bool includeFirstOrder = flag(req, "includeFirstOrder", bad).value_or(false);
    bool explain = flag(req, "explainUnavailable", bad).value_or(false);
    if (bad) return http::fail(400, "查询参数只能为 true 或 false");
    auto conn = db_.read();
    return http::Response::json(answer(*conn, caller->accountId(), includeFirstOrder, explain));
  });

  router.get("/api/profiles/spending", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    return http::Response::json(spending(*conn, caller->accountId()));
  });

  // Claiming twice is harmless: the second claim finds the first.
  router.add("PUT", "/api/promotions/coupons/{id}/claim", http::BodyKind::None, [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "user") return http::fail(403, "优惠券只能在用户端领取");
    auto now = clock_.nowMs();
    auto tx = db_.begin();
    // The view includes first-order coupons and reasons, so a claim is refused for exactly the
    // reasons the player was shown.
    auto current = answer(tx.connection(), caller->accountId(), true, true);
    for (const auto& c : current["coupons"]) {
      // An id not in the view, unknown or first-order filtered, never matches, so the loop ends at
      // the 404 below.
      if (c["id"] != req.param("id")) continue;
      if (c["state"] == "已过期") return http::fail(409, "优惠券已过期");
      if (c["state"] == "已使用") return http::fail(409, "优惠券已使用");
      if (!c["usable"].get<bool>()) return http::fail(409, c["blockedReason"].get<std::string>());
      // The claim runs in the same transaction as the checks and is committed only here; every
      // failure return skips the commit.
      claim(tx.connection(), c["id"].get<std::string>(), caller->accountId(), now);
      tx.commit();
      return http::Response::json({{"id", c["id"]}, {"claimed", true}});
    }
    return http::fail(404, "优惠券不存在");
  });

  // Local test payments only: the membership as if its payment had arrived at once.
  router.post("/api/promotions/join", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // setTestJoin sets both at once; until it is called, this route answers 404.
    if (!testJoin_ || !writeOnce_) return http::fail(404, "测试开通仅在本地测试支付中可用");
    // The account is taken as a plain integer because the testJoin_ callback expects one.
    std::int64_t account = caller->accountId().value();
    std::string workspace = caller->workspace;
    if (workspace != "user") return http::fail(403, "会员只能在用户端开通");
    // The test join receives the body as posted and the clock's time when the callback runs,
    // inside the transaction that writeOnce_ provides.
    return writeOnce_->run(req, caller->accountId(), [&](store::Transaction& tx) -> http::Response {
      auto joined = testJoin_(tx.connection(), account, req.json, clock_.nowMs());
      if (!joined.ok()) return joined.failure();
      return http::Response::json(*joined);
    });
  });
}

}  // namespace orvex::promotions
