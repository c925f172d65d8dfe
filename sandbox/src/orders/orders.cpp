#include "orders/orders.h"

#include "clock/clock.h"
#include "market/caller.h"

namespace orvex::orders {
namespace {

const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE orders (
        id               TEXT PRIMARY KEY,
        account_id       INTEGER NOT NULL REFERENCES accounts (id),
        customer_name    TEXT NOT NULL,
        service_id       TEXT NOT NULL,
        package_name     TEXT NOT NULL,
        service_label    TEXT NOT NULL,
        status           TEXT NOT NULL CHECK (status IN ('待付款', '待接单', '待打手确认', '已接单', '服务中',
                           '待验收', '已完成', '售后中', '待补充凭证', '退款处理中', '退款失败', '已退款', '已取消')),
        payment_status   TEXT NOT NULL,
        amount_cents     INTEGER NOT NULL CHECK (amount_cents >= 0),
        refundable_cents INTEGER CHECK (refundable_cents IS NULL OR refundable_cents >= 0),
        refund_cents     INTEGER NOT NULL DEFAULT 0 CHECK (refund_cents >= 0),
        urgent_cents     INTEGER NOT NULL DEFAULT 0,
        coupon_id        TEXT,
        source           TEXT NOT NULL DEFAULT 'online' CHECK (source IN ('online', 'offline')),
        dispatch_mode    TEXT NOT NULL DEFAULT 'pool' CHECK (dispatch_mode IN ('pool', 'manual')),
        once_per_day     INTEGER NOT NULL DEFAULT 0,
        profile_offer    INTEGER NOT NULL DEFAULT 0,
        preferred_id     TEXT,
        server           TEXT NOT NULL,
        nick             TEXT NOT NULL,
        game_uid         TEXT NOT NULL DEFAULT '',
        booked_time      TEXT NOT NULL,
        duration         TEXT NOT NULL,
        note             TEXT NOT NULL DEFAULT '',
        quantity         INTEGER NOT NULL DEFAULT 1 CHECK (quantity >= 1),
        billing_unit     TEXT NOT NULL,
        package_hours    INTEGER NOT NULL DEFAULT 1,
        required_workers INTEGER NOT NULL DEFAULT 1 CHECK (required_workers IN (1, 2)),
        progress         INTEGER NOT NULL DEFAULT 0 CHECK (progress BETWEEN 0 AND 100),
        service_started  INTEGER NOT NULL DEFAULT 0,
        started_ms       INTEGER,
        ended_ms         INTEGER,
        paid_ms          INTEGER,
        created_ms       INTEGER NOT NULL,
        updated_ms       INTEGER NOT NULL,
        revision         INTEGER NOT NULL DEFAULT 1,
        history          TEXT NOT NULL DEFAULT '[]',
        completion       TEXT,
        order_rules      TEXT NOT NULL DEFAULT '{}',
        service_terms    TEXT NOT NULL DEFAULT '{}',
        -- Later parts of the record (evidence, after-sales, cancellation, warranty) as JSON.
        extra            TEXT NOT NULL DEFAULT '{}'
      ) STRICT;
      CREATE INDEX orders_by_account ON orders (account_id, created_ms);
      CREATE INDEX orders_by_status ON orders (status);

      CREATE TABLE order_participants (
        order_id  TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
        worker_id INTEGER NOT NULL REFERENCES accounts (id),
        name      TEXT NOT NULL,
        status    TEXT NOT NULL CHECK (status IN ('invited', 'accepted')),
        joined_ms INTEGER NOT NULL,
        PRIMARY KEY (order_id, worker_id)
      ) STRICT;
      CREATE INDEX participants_by_worker ON order_participants (worker_id);

      CREATE TABLE order_reviews (
        order_id      TEXT PRIMARY KEY REFERENCES orders (id) ON DELETE CASCADE,
        account_id    INTEGER NOT NULL REFERENCES accounts (id),
        score         INTEGER NOT NULL CHECK (score BETWEEN 1 AND 5),
        worker_scores TEXT NOT NULL DEFAULT '{}',
        comment       TEXT NOT NULL DEFAULT '',
        created_ms    INTEGER NOT NULL
      ) STRICT;
    )sql"},
};

constexpr const char* kColumns =
    "SELECT o.id, o.customer_name, o.service_id, o.package_name, o.service_label, o.status, o.payment_status, "
    "o.amount_cents, o.refundable_cents, o.refund_cents, o.urgent_cents, o.coupon_id, o.source, o.dispatch_mode, "
    "o.once_per_day, o.profile_offer, o.preferred_id, o.server, o.nick, o.game_uid, o.booked_time, o.duration, "
    "o.note, o.quantity, o.billing_unit, o.package_hours, o.required_workers, o.progress, o.service_started, "
    "o.started_ms, o.ended_ms, o.paid_ms, o.created_ms, o.updated_ms, o.revision, o.history, o.completion, "
    "o.order_rules, o.service_terms, o.extra FROM orders o ";

http::Json optionalTime(store::Statement& st, int column) {
  return st.isNull(column) ? http::Json() : http::Json(isoTime(st.integer(column)));
}

http::Json orderOf(store::Connection& conn, store::Statement& st, bool workerView) {
  std::string id = st.text(0);
  http::Json participants = http::Json::array();
  http::Json participantTimes = http::Json::object();
  std::string names;
  {
    auto p = conn.prepare(
        "SELECT worker_id, name, status, joined_ms FROM order_participants WHERE order_id = ? ORDER BY joined_ms, "
        "worker_id");
    p.bind(1, id);
    while (p.step()) {
      participants.push_back({{"id", p.text(0)}, {"name", p.text(1)}, {"status", p.text(2)}});
      if (p.text(2) == "accepted") participantTimes[p.text(1)] = isoTime(p.integer(3));
      names += (names.empty() ? "" : "、") + p.text(1);
    }
  }
  std::string status = st.text(5);
  std::int64_t amountCents = st.integer(7);
  bool paid = !st.isNull(31);
  // Until an after-sales or refund changes it, a paid order can be refunded in full.
  std::int64_t refundableCents = st.isNull(8) ? (paid ? amountCents - st.integer(9) : 0) : st.integer(8);
  http::Json o = {
      {"id", id},
      {"service", st.text(4)},
      {"serviceId", st.text(2)},
      {"packageName", st.text(3)},
      {"source", st.text(12)},
      {"oncePerDay", st.integer(14) != 0},
      {"profileOffer", st.integer(15) != 0},
      {"preferredId", st.isNull(16) ? http::Json() : http::Json(st.text(16))},
      {"server", st.text(17)},
      {"nick", st.text(18)},
      {"user", st.text(1)},
      {"gameUid", st.text(19)},
      {"time", st.text(20)},
      {"duration", st.text(21)},
      {"note", st.text(22)},
      {"quantity", st.integer(23)},
      {"billingUnit", st.text(24)},
      {"packageHours", st.integer(25)},
      {"amount", market::yuan(amountCents)},
      {"refundableAmount", market::yuan(refundableCents)},
      {"refundAmount", market::yuan(st.integer(9))},
      {"urgentCents", st.integer(10)},
      {"couponId", st.isNull(11) ? http::Json() : http::Json(st.text(11))},
      {"paidAt", optionalTime(st, 31)},
      {"paymentStatus", st.text(6)},
      {"requiredWorkers", st.integer(26)},
      {"participants", participants},
      {"worker", names.empty() ? "待分配" : names},
      {"participantTimes", participantTimes},
      {"status", status},
      {"progress", st.integer(27)},
      {"history", market::parseColumn(st.text(35), http::Json::array())},
      {"serviceStarted", st.integer(28) != 0},
      {"resumeAfterAssignment", false},
      {"startAt", optionalTime(st, 29)},
      {"serviceEndedAt", optionalTime(st, 30)},
      {"requestProofs", http::Json::array()},
      {"progressProofs", http::Json::array()},
      {"completion", st.isNull(36) ? http::Json() : market::parseColumn(st.text(36), http::Json())},
      {"previousCompletions", http::Json::array()},
      {"afterSale", nullptr},
      {"previousAfterSales", http::Json::array()},
      {"cancellation", nullptr},
      {"orderRules", market::parseColumn(st.text(37), http::Json::object())},
      {"serviceTerms", market::parseColumn(st.text(38), http::Json::object())},
      {"createdAt", isoTime(st.integer(32))},
      {"updatedAt", isoTime(st.integer(33))},
      {"revision", st.integer(34)},
  };
  // Fields written by later flows override the defaults above.
  auto extra = market::parseColumn(st.text(39), http::Json::object());
  for (const auto& [key, value] : extra.items()) o[key] = value;
  if (workerView) o["dispatchMode"] = st.text(13);
  return o;
}

}  // namespace

const std::array<const char*, 13> kStatuses = {"待付款", "待接单", "待打手确认", "已接单", "服务中",
                                               "待验收", "已完成", "售后中", "待补充凭证", "退款处理中",
                                               "退款失败", "已退款", "已取消"};

bool knownStatus(std::string_view status) {
  for (const char* s : kStatuses)
    if (status == s) return true;
  return false;
}

Orders::Orders(store::Database& db, auth::Auth& auth) : db_(db), auth_(auth) {}

void Orders::migrate() { db_.migrate("orders", kMigrations); }

void Orders::insert(store::Connection& conn, const NewOrder& o) {
  auto st = conn.prepare(
      "INSERT INTO orders (id, account_id, customer_name, service_id, package_name, service_label, status, "
      "payment_status, amount_cents, refundable_cents, refund_cents, urgent_cents, coupon_id, source, dispatch_mode, "
      "once_per_day, profile_offer, preferred_id, server, nick, game_uid, booked_time, duration, note, quantity, "
      "billing_unit, package_hours, required_workers, progress, service_started, started_ms, ended_ms, paid_ms, "
      "created_ms, updated_ms, history, completion, order_rules, service_terms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto bindTime = [&](int i, const std::optional<std::int64_t>& ms) {
    if (ms) st.bind(i, *ms);
    else st.bind(i, nullptr);
  };
  st.bind(1, o.id).bind(2, o.accountId).bind(3, o.customerName).bind(4, o.serviceId).bind(5, o.packageName);
  st.bind(6, o.serviceLabel).bind(7, o.status).bind(8, o.paymentStatus).bind(9, o.amountCents);
  if (o.refundableCents) st.bind(10, *o.refundableCents);
  else st.bind(10, nullptr);
  st.bind(11, o.refundCents).bind(12, o.urgentCents).bind(13, o.couponId).bind(14, o.source);
  st.bind(15, o.dispatchMode).bind(16, o.oncePerDay).bind(17, o.profileOffer).bind(18, o.preferredId);
  st.bind(19, o.server).bind(20, o.nick).bind(21, o.gameUid).bind(22, o.bookedTime).bind(23, o.duration);
  st.bind(24, o.note).bind(25, o.quantity).bind(26, o.billingUnit).bind(27, o.packageHours);
  st.bind(28, o.requiredWorkers).bind(29, o.progress).bind(30, o.serviceStarted);
  bindTime(31, o.startedMs);
  bindTime(32, o.endedMs);
  bindTime(33, o.paidMs);
  st.bind(34, o.createdMs).bind(35, o.createdMs).bind(36, o.history.dump());
  if (o.completion.is_null()) st.bind(37, nullptr);
  else st.bind(37, o.completion.dump());
  st.bind(38, o.orderRules.dump()).bind(39, o.serviceTerms.dump());
  st.run();
  for (const auto& p : o.participants)
    conn.prepare("INSERT INTO order_participants (order_id, worker_id, name, status, joined_ms) VALUES (?, ?, ?, ?, ?)")
        .bind(1, o.id)
        .bind(2, p.workerId)
        .bind(3, p.name)
        .bind(4, p.status)
        .bind(5, p.joinedMs)
        .run();
}

void Orders::putReview(store::Connection& conn, const Review& r) {
  conn.prepare("INSERT INTO order_reviews (order_id, account_id, score, worker_scores, comment, created_ms) "
               "VALUES (?, ?, ?, ?, ?, ?)")
      .bind(1, r.orderId)
      .bind(2, r.accountId)
      .bind(3, r.score)
      .bind(4, r.workerScores.dump())
      .bind(5, r.comment)
      .bind(6, r.createdMs)
      .run();
}

http::Json Orders::listWhere(store::Connection& conn, std::string_view where, std::string_view id, bool workerView) {
  auto st = conn.prepare(std::string(kColumns) + std::string(where) + " ORDER BY o.created_ms DESC, o.id DESC");
  st.bind(1, id);
  std::vector<http::Json> rows;
  while (st.step()) rows.push_back(orderOf(conn, st, workerView));
  return http::Json(rows);
}

http::Json Orders::playerOrders(store::Connection& conn, std::string_view accountId) {
  return listWhere(conn, "WHERE CAST(o.account_id AS TEXT) = ?1", accountId, false);
}

http::Json Orders::workerOrders(store::Connection& conn, std::string_view workerId) {
  // The pool: paid, public, still short of workers, and not the worker's own order as a player.
  return listWhere(conn,
                   "WHERE EXISTS (SELECT 1 FROM order_participants p WHERE p.order_id = o.id "
                   "AND CAST(p.worker_id AS TEXT) = ?1) "
                   "OR (o.status IN ('待接单', '待打手确认') AND o.dispatch_mode = 'pool' AND o.paid_ms IS NOT NULL "
                   "AND CAST(o.account_id AS TEXT) <> ?1 "
                   "AND (SELECT COUNT(*) FROM order_participants p WHERE p.order_id = o.id) < o.required_workers)",
                   workerId, true);
}

bool Orders::hasPaidOrder(store::Connection& conn, std::string_view accountId) {
  auto st = conn.prepare("SELECT 1 FROM orders WHERE CAST(account_id AS TEXT) = ? AND paid_ms IS NOT NULL LIMIT 1");
  st.bind(1, accountId);
  return st.step();
}

http::Json Orders::playerReviews(store::Connection& conn, std::string_view accountId) {
  auto st = conn.prepare(
      "SELECT order_id, score, worker_scores, comment, created_ms FROM order_reviews "
      "WHERE CAST(account_id AS TEXT) = ? ORDER BY created_ms DESC");
  st.bind(1, accountId);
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
  auto st = conn.prepare(
      "SELECT r.order_id, r.score, r.worker_scores, r.comment, r.created_ms FROM order_reviews r "
      "JOIN order_participants p ON p.order_id = r.order_id AND p.status = 'accepted' "
      "WHERE CAST(p.worker_id AS TEXT) = ? ORDER BY r.created_ms DESC");
  st.bind(1, workerId);
  http::Json out = http::Json::array();
  while (st.step()) {
    auto scores = market::parseColumn(st.text(2), http::Json::object());
    auto own = scores.find(std::string(workerName));
    std::int64_t score = own != scores.end() && own->is_number_integer() ? own->get<std::int64_t>() : st.integer(1);
    out.push_back({{"order_id", st.text(0)}, {"score", score}, {"comment", st.text(3)}, {"time", isoTime(st.integer(4))}});
  }
  return out;
}

http::Json Orders::workerPerformance(store::Connection& conn, std::string_view workerId) {
  auto st = conn.prepare(
      "SELECT o.id, o.service_label, o.status, p.joined_ms, o.ended_ms, p.status FROM orders o "
      "JOIN order_participants p ON p.order_id = o.id WHERE CAST(p.worker_id AS TEXT) = ? "
      "ORDER BY o.created_ms DESC");
  st.bind(1, workerId);
  http::Json records = http::Json::array();
  std::int64_t completed = 0, closed = 0;
  while (st.step()) {
    std::string status = st.text(2);
    bool accepted = st.text(5) == "accepted";
    bool done = status == "已完成";
    bool ended = done || status == "已退款" || status == "已取消";
    completed += done && accepted;
    closed += ended && accepted;
    records.push_back({{"orderId", st.text(0)},
                       {"service", st.text(1)},
                       {"warranty", false},
                       {"invitedAt", isoTime(st.integer(3))},
                       {"acceptedAt", accepted ? http::Json(isoTime(st.integer(3))) : http::Json()},
                       {"endedAt", st.isNull(4) ? http::Json() : http::Json(isoTime(st.integer(4)))},
                       {"outcome", status},
                       {"confirmedAt", done && !st.isNull(4) ? http::Json(isoTime(st.integer(4))) : http::Json()}});
  }
  // Income is settled by the finance area; until it exists there is none to count today.
  return {{"records", records}, {"closed", closed}, {"completed", completed}, {"todayIncomeCents", 0}};
}

void Orders::registerRoutes(http::Router& router) {
  router.get("/api/orders", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    if (caller->workspace == "worker") return http::Response::json(workerOrders(*conn, caller->accountId().text()));
    return http::Response::json(playerOrders(*conn, caller->accountId().text()));
  });
}

}  // namespace orvex::orders
