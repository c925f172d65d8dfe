/*
 * Payments keeps payment attempts and refunds. create, payFromBalance, confirm, settle and fail
 * take an attempt from pending to paid or failed, while startRefund, finishRefund and retryRefund
 * move refunds on through timers. Each kind given to defineKind supplies the price, paid and
 * describe callbacks that create, settle and attemptJson call. Money moves through ledger journals
 * keyed by the attempt or refund id. Schema triggers keep finished states fixed and renew a
 * per-order stamp on every write. Callers pass a connection, usually inside a transaction, and
 * writes sweep due timers first.
 */
#include "payments/payments.h"

#include <algorithm>

#include "http/write_once.h"
#include "market/caller.h"
#include "payments/refund_row.h"

namespace orvex::payments {
namespace {

// The partial unique index allows one pending attempt per kind and target. The trigger aborts any
// state update once an attempt has left pending, which is why settle and fail filter on state =
// 'pending'. Refunds block changes only after succeeded, so a failed refund can return to pending.
const store::Migration kPaymentMigrations[] = {
    {1, R"sql(
      CREATE TABLE payment_attempts (
        id              TEXT PRIMARY KEY,
        account_id      INTEGER NOT NULL REFERENCES accounts (id),
        request_id      TEXT NOT NULL,
        kind            TEXT NOT NULL CHECK (kind IN ('order', 'renewal', 'recharge', 'membership', 'gift', 'deposit')),
        target          TEXT NOT NULL,
        order_id        TEXT,
        channel         TEXT NOT NULL CHECK (channel IN ('alipay', 'wechat', 'wallet')),
        amount_cents    INTEGER NOT NULL CHECK (amount_cents > 0),
        bonus_cents     INTEGER NOT NULL DEFAULT 0 CHECK (bonus_cents >= 0),
        credit_kind     TEXT NOT NULL,
        credit_owner    TEXT NOT NULL,
        title           TEXT NOT NULL,
        state           TEXT NOT NULL CHECK (state IN ('pending', 'paid', 'failed')),
        failure_code    TEXT,
        failure_message TEXT,
        created_ms      INTEGER NOT NULL,
        expires_ms      INTEGER NOT NULL,
        completed_ms    INTEGER,
        UNIQUE (account_id, request_id)
      ) STRICT;
      CREATE UNIQUE INDEX payment_attempts_one_open ON payment_attempts (kind, target) WHERE state = 'pending';
      CREATE INDEX payment_attempts_by_order ON payment_attempts (order_id) WHERE order_id IS NOT NULL;
      CREATE TRIGGER payment_attempts_final BEFORE UPDATE OF state ON payment_attempts
        WHEN OLD.state <> 'pending' BEGIN SELECT RAISE(ABORT, 'payments: a final attempt stays final'); END;

      CREATE TABLE refunds (
        id           TEXT PRIMARY KEY,
        order_id     TEXT NOT NULL,
        account_id   INTEGER NOT NULL REFERENCES accounts (id),
        amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
        channel      TEXT NOT NULL,
        state        TEXT NOT NULL CHECK (state IN ('pending', 'succeeded', 'failed')),
        reason       TEXT NOT NULL DEFAULT '',
        fail_on_due  INTEGER NOT NULL DEFAULT 0,
        created_ms   INTEGER NOT NULL,
        completed_ms INTEGER
      ) STRICT;
      CREATE INDEX refunds_by_order ON refunds (order_id, created_ms);
      CREATE TRIGGER refunds_final BEFORE UPDATE OF state ON refunds
        WHEN OLD.state = 'succeeded' BEGIN SELECT RAISE(ABORT, 'payments: a finished refund stays finished'); END;
    )sql"},
};

// An order's payment stamp: every write to its attempts or refunds renews it with a random
// value in the writer's transaction, so the polled lists see that an order's money changed
// without summing it again. The row is made first where missing, which no conflict clause of
// the writing statement can turn into a no-op.
std::string orderStampsSql() {
  // Version 2 creates the stamp table and seeds a random stamp for each order already named by an
  // attempt or refund.
  std::string sql =
      "CREATE TABLE payment_order_stamps (order_id TEXT PRIMARY KEY, stamp INTEGER NOT NULL) STRICT;\n"
      "INSERT INTO payment_order_stamps (order_id, stamp) SELECT order_id, random() FROM "
      "(SELECT order_id FROM payment_attempts WHERE order_id IS NOT NULL UNION SELECT order_id FROM refunds);\n";
  // Runs ahead of the renewing UPDATE, so that update always finds a row. The 0 placeholder is
  // replaced at once. Rows with no order id are skipped.
  const std::string made =
      "INSERT INTO payment_order_stamps (order_id, stamp) SELECT NEW.order_id, 0 WHERE NEW.order_id IS NOT NULL "
      "AND NOT EXISTS (SELECT 1 FROM payment_order_stamps WHERE order_id = NEW.order_id); ";
  const std::string renew = "UPDATE payment_order_stamps SET stamp = random() WHERE order_id ";
  // Each table gets three triggers: insert, update and delete.
  for (std::string t : {"payment_attempts", "refunds"}) {
    sql += "CREATE TRIGGER " + t + "_stamp_insert AFTER INSERT ON " + t + " BEGIN " + made + renew +
           "= NEW.order_id; END;\n";
    // An update renews both the old and the new order, so moving a row between orders marks both.
    // The delete trigger only renews and never creates a row.
    sql += "CREATE TRIGGER " + t + "_stamp_update AFTER UPDATE ON " + t + " BEGIN " + made + renew +
           "IN (OLD.order_id, NEW.order_id); END;\n";
    sql += "CREATE TRIGGER " + t + "_stamp_delete AFTER DELETE ON " + t + " BEGIN " + renew + "= OLD.order_id; END;\n";
  }
  return sql;
}

// Column order must match the indexes in attemptOf. The trailing space lets a WHERE clause be
// appended.
constexpr const char* kAttemptColumns =
    "SELECT id, account_id, request_id, kind, target, channel, amount_cents, title, state, failure_code, "
    "failure_message, created_ms, expires_ms, completed_ms, bonus_cents FROM payment_attempts ";

// NULL failure columns become empty strings, and completedMs is set only when the column is not
// NULL.
Attempt attemptOf(store::Statement& st) {
  Attempt a;
  a.id = st.text(0);
  a.accountId = st.integer(1);
  a.requestId = st.text(2);
  a.kind = st.text(3);
  a.target = st.text(4);
  a.channel = st.text(5);
  a.amountCents = st.integer(6);
  a.title = st.text(7);
  a.state = st.text(8);
  a.failureCode = st.optionalText(9).value_or("");
  a.failureMessage = st.optionalText(10).value_or("");
  a.createdMs = st.integer(11);
  a.expiresMs = st.integer(12);
  if (!st.isNull(13)) a.completedMs = st.integer(13);
  a.bonusCents = st.integer(14);
  return a;
}


std::string stateLabel(const Attempt& a) {
  if (a.state == "paid") return a.channel == "wallet" ? "余额支付成功" : "支付成功";
  // The expired code gets its own label; every other failure code shares the closed label.
  if (a.state == "failed") return a.failureCode == "expired" ? "付款已超时" : "支付已关闭";
  return "待支付";
}

// The same six kinds as the schema's CHECK. create and the pending route reject anything else as
// invalid.
const char* kKinds[] = {"order", "renewal", "recharge", "membership", "gift", "deposit"};

}  // namespace

// Indexes follow kRefundColumns. orderSums uses this as well. fail_on_due is not read.
Refund refundOf(store::Statement& st) {
  Refund r;
  r.id = st.text(0);
  r.orderId = st.text(1);
  r.accountId = st.integer(2);
  r.amountCents = st.integer(3);
  r.channel = st.text(4);
  r.state = st.text(5);
  r.reason = st.text(6);
  r.createdMs = st.integer(7);
  if (!st.isNull(8)) r.completedMs = st.integer(8);
  return r;
}

Payments::Payments(store::Database& db, Clock& clock, auth::Auth& auth, timers::Timers& timers, bool sandbox,
                   Settings settings)
    : db_(db), clock_(clock), auth_(auth), timers_(timers), sandbox_(sandbox), settings_(settings) {
  timers_.on("payment_expiry", [this](store::Connection& conn, const timers::Due& due, std::int64_t now) {
    // fail updates only pending rows, so an expiry that arrives after payment changes nothing.
    fail(conn, due.subject, "expired", "付款已超时", now);
  });
  timers_.on("refund", [this](store::Connection& conn, const timers::Due& due, std::int64_t now) {
    // Fires only for refunds still pending. A nonzero fail_on_due makes the refund fail instead of
    // succeed.
    auto st = conn.prepare("SELECT fail_on_due FROM refunds WHERE id = ? AND state = 'pending'");
    st.bind(1, due.subject);
    if (!st.step()) return;
    bool succeed = st.integer(0) == 0;
    finishRefund(conn, due.subject, succeed, now);
  });
}

void Payments::migrate() {
  // The stamp SQL is built once and reused as migration version 2.
  static const std::string stamps = orderStampsSql();
  const store::Migration migrations[] = {kPaymentMigrations[0], {2, stamps}};
  db_.migrate("payments", migrations);
}

std::optional<Attempt> Payments::find(store::Connection& conn, std::string_view attemptId) {
  auto st = conn.prepare(std::string(kAttemptColumns) + "WHERE id = ?");
  st.bind(1, attemptId);
  if (!st.step()) return std::nullopt;
  return attemptOf(st);
}

std::optional<Refund> Payments::findRefund(store::Connection& conn, std::string_view refundId) {
  auto st = conn.prepare(std::string(kRefundColumns) + "WHERE id = ?");
  st.bind(1, refundId);
  if (!st.step()) return std::nullopt;
  return refundOf(st);
}

std::optional<Refund> Payments::latestRefund(store::Connection& conn, std::string_view orderId) {
  // Ties on created_ms go to the later insert through rowid.
  auto st = conn.prepare(std::string(kRefundColumns) + "WHERE order_id = ? ORDER BY created_ms DESC, rowid DESC LIMIT 1");
  st.bind(1, orderId);
  if (!st.step()) return std::nullopt;
  return refundOf(st);
}

std::vector<Attempt> Payments::paidFor(store::Connection& conn, std::string_view orderId) {
  // Oldest first; startRefund takes account and channel from the first row.
  auto st = conn.prepare(std::string(kAttemptColumns) + "WHERE order_id = ? AND state = 'paid' ORDER BY created_ms");
  st.bind(1, orderId);
  std::vector<Attempt> out;
  while (st.step()) out.push_back(attemptOf(st));
  return out;
}

namespace {
// An aggregate always returns one row, and COALESCE turns an order with no rows into 0.
std::int64_t sumFor(store::Connection& conn, const char* sql, std::string_view orderId) {
  auto st = conn.prepare(sql);
  st.bind(1, orderId);
  st.step();
  return st.integer(0);
}
}  // namespace

std::int64_t Payments::paidCents(store::Connection& conn, std::string_view orderId) {
  return sumFor(conn, "SELECT COALESCE(SUM(amount_cents), 0) FROM payment_attempts WHERE order_id = ? AND state = 'paid'",
                orderId);
}

std::int64_t Payments::refundedCents(store::Connection& conn, std::string_view orderId) {
  return sumFor(conn, "SELECT COALESCE(SUM(amount_cents), 0) FROM refunds WHERE order_id = ? AND state = 'succeeded'",
                orderId);
}

std::int64_t Payments::pendingRefundCents(store::Connection& conn, std::string_view orderId) {
  return sumFor(conn, "SELECT COALESCE(SUM(amount_cents), 0) FROM refunds WHERE order_id = ? AND state = 'pending'",
                orderId);
}

std::int64_t Payments::balanceCents(store::Connection& conn, std::int64_t accountId) {
  auto owner = std::to_string(accountId);
  // The spendable balance counts principal and bonus together.
  return ledger::balance(conn, ledger::kPlayerPrincipal, owner) + ledger::balance(conn, ledger::kPlayerBonus, owner);
}

std::vector<ledger::OrderMoney> Payments::orderMoney(store::Connection& conn) {
  std::vector<ledger::OrderMoney> out;
  // Lists each order id named by a journal, attempt or refund once, because UNION drops
  // duplicates. Each carries its paid and succeeded-refund sums.
  auto st = conn.prepare(
      "SELECT o.id, (SELECT COALESCE(SUM(amount_cents), 0) FROM payment_attempts WHERE order_id = o.id AND state = 'paid'), "
      "(SELECT COALESCE(SUM(amount_cents), 0) FROM refunds WHERE order_id = o.id AND state = 'succeeded') FROM "
      "(SELECT order_id AS id FROM ledger_journals WHERE order_id IS NOT NULL UNION "
      "SELECT order_id FROM payment_attempts WHERE order_id IS NOT NULL UNION SELECT order_id FROM refunds) o");
  while (st.step()) out.push_back({st.text(0), st.integer(1), st.integer(2)});
  return out;
}

http::Json Payments::attemptJson(const Attempt& a) const {
  http::Json failure = nullptr;
  // failure stays null unless the attempt failed. The action text depends on whether the code is
  // expired.
  if (a.state == "failed")
    failure = {{"message", a.failureMessage},
               {"code", a.failureCode},
               {"action", a.failureCode == "expired" ? "付款单已过期，可重新发起付款。" : "当前支付单已关闭，可重新发起付款。"}};
  // The checkout fields are fixed: type qr, qr false and qrUrl null.
  http::Json out = {{"id", a.id},
                    {"state", a.state},
                    {"channel", a.channel},
                    {"kind", a.kind},
                    {"mode", sandbox_ ? "sandbox" : "live"},
                    {"amountCents", a.amountCents},
                    {"title", a.title},
                    {"expiresAt", isoTime(a.expiresMs)},
                    {"checkoutType", "qr"},
                    {"qr", false},
                    {"qrUrl", nullptr},
                    {"canRetry", true},
                    {"failure", failure},
                    {"stateLabel", stateLabel(a)},
                    {"createdAt", isoTime(a.createdMs)},
                    {"completedAt", a.completedMs ? http::Json(isoTime(*a.completedMs)) : http::Json()}};
  decorateCheckout(a, out);
  // Recharge attempts add bonusCents and a null giftMembership.
  if (a.kind == "recharge") {
    out["bonusCents"] = a.bonusCents;
    out["giftMembership"] = nullptr;
  }
  if (auto k = kinds_.find(a.kind); k != kinds_.end() && k->second.describe) {
    // Nested leases share the caller's connection, so an open transaction sees its own rows.
    auto conn = db_.lease();
    k->second.describe(*conn, a, out);
  }
  return out;
}

// Pays a charge at once from the wallet. There is no pending stage, no expiry timer and no kind
// paid callback, so the caller settles the kind itself, as giveFromBalance does with giftPaid.
http::Result<Attempt> Payments::payFromBalance(store::Connection& conn, const Payer& payer, std::string_view kind,
                                               const Charge& charge, std::string_view requestId, std::int64_t nowMs) {
  {
    // A replayed request id returns the earlier attempt only when kind, target and the wallet
    // channel all match; otherwise it answers 409.
    auto st = conn.prepare(std::string(kAttemptColumns) + "WHERE account_id = ? AND request_id = ?");
    st.bind(1, payer.accountId).bind(2, requestId);
    if (st.step()) {
      auto earlier = attemptOf(st);
      if (earlier.kind != kind || earlier.target != charge.target || earlier.channel != "wallet")
        return http::fail(409, "该请求编号已用于另一笔付款，请刷新后重试。");
      return earlier;
    }
  }
  std::string owner = std::to_string(payer.accountId);
  // Bonus is spent first. For example, a bonus of 300 against a charge of 1000 leaves a principal
  // of 700, and a principal balance of 500 then gets 409.
  std::int64_t bonus = std::min(ledger::balance(conn, ledger::kPlayerBonus, owner), charge.amountCents);
  std::int64_t principal = charge.amountCents - bonus;
  if (ledger::balance(conn, ledger::kPlayerPrincipal, owner) < principal) return http::fail(409, "余额不足，请选择其他支付方式。");

  Attempt a;
  a.id = market::datedReference("PA", nowMs, 6);
  a.accountId = payer.accountId;
  a.requestId = std::string(requestId);
  a.kind = std::string(kind);
  a.target = charge.target;
  a.channel = "wallet";
  a.amountCents = charge.amountCents;
  a.title = charge.title;
  a.state = "paid";
  a.createdMs = nowMs;
  a.expiresMs = nowMs;
  a.completedMs = nowMs;
  a.bonusCents = bonus;
  // Keyed by the new attempt id. A refused posting gets the same insufficient-balance answer.
  auto posting = ledger::post(conn,
                              {"payment", a.id, charge.orderId, a.title,
                               {{ledger::kPlayerBonus, owner, -bonus},
                                {ledger::kPlayerPrincipal, owner, -principal},
                                {charge.creditKind, charge.creditOwner, charge.amountCents}}},
                              nowMs);
  if (!posting.ok()) return http::fail(409, "余额不足，请选择其他支付方式。");
  // The attempt is stored only after its journal is posted, on the same connection. created,
  // expires and completed are all nowMs.
  conn.prepare("INSERT INTO payment_attempts (id, account_id, request_id, kind, target, order_id, channel, amount_cents, "
               "bonus_cents, credit_kind, credit_owner, title, state, created_ms, expires_ms, completed_ms) "
               "VALUES (?, ?, ?, ?, ?, ?, 'wallet', ?, ?, ?, ?, ?, 'paid', ?, ?, ?)")
      .bind(1, a.id)
      .bind(2, a.accountId)
      .bind(3, a.requestId)
      .bind(4, a.kind)
      .bind(5, a.target)
      .bind(6, charge.orderId.empty() ? std::optional<std::string>() : std::optional<std::string>(charge.orderId))
      .bind(7, a.amountCents)
      .bind(8, bonus)
      .bind(9, charge.creditKind)
      .bind(10, charge.creditOwner)
      .bind(11, a.title)
      .bind(12, nowMs)
      .bind(13, nowMs)
      .bind(14, nowMs)
      .run();
  return a;
}

// Fields are checked in the order kind, channel, requestId. Only alipay and wechat are accepted
// here, because wallet payments go through payFromBalance.
http::Result<Attempt> Payments::create(store::Connection& conn, const Payer& payer, const http::Json& body,
                                       std::int64_t nowMs) {
  http::Fields f(body);
  std::string kind = f.text("kind", {.label = "付款类型", .maxChars = 20});
  std::string channel = f.text("channel", {.label = "支付渠道", .maxChars = 20});
  auto requestId = body.find("requestId");
  f.require(requestId != body.end() && requestId->is_string() && http::validRequestId(requestId->get<std::string>()),
            "requestId", "请求编号 requestId 格式不正确");
  if (!f.ok()) return f.failure();
  if (channel != "alipay" && channel != "wechat") return http::invalid({{"channel", "请选择支付宝或微信支付", "value"}});
  auto rules = kinds_.find(kind);
  // An unknown kind is invalid, while a known kind with no registered rules gets 409.
  if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds))
    return http::invalid({{"kind", "付款类型不正确", "value"}});
  if (rules == kinds_.end()) return http::fail(409, "该类付款暂未开通，请联系客服。");

  // A replay with the same kind and channel returns the earlier attempt in whatever state it is,
  // before pricing, so the price callback does not run twice. The target is not compared.
  std::string rid = requestId->get<std::string>();
  {
    auto st = conn.prepare(std::string(kAttemptColumns) + "WHERE account_id = ? AND request_id = ?");
    st.bind(1, payer.accountId).bind(2, rid);
    if (st.step()) {
      auto earlier = attemptOf(st);
      if (earlier.kind != kind || earlier.channel != channel)
        return http::fail(409, "该请求编号已用于另一笔付款，请刷新后重试。");
      return earlier;
    }
  }
  // The price callback may write its own rows on this connection, such as a membership purchase or
  // a gift record.
  auto charge = rules->second.price(conn, payer, body);
  if (!charge.ok()) return charge.failure();
  {
    // Gives a readable 409 before the partial unique index would reject the insert.
    auto st = conn.prepare(std::string(kAttemptColumns) + "WHERE kind = ? AND target = ? AND state = 'pending'");
    st.bind(1, kind).bind(2, charge->target);
    if (st.step()) return http::fail(409, "已有一笔待支付的付款单，请先完成或取消原付款单。");
  }
  Attempt a;
  a.id = market::datedReference("PA", nowMs, 6);
  a.accountId = payer.accountId;
  a.requestId = rid;
  a.kind = kind;
  a.target = charge->target;
  a.channel = channel;
  a.amountCents = charge->amountCents;
  a.title = charge->title;
  a.state = "pending";
  a.createdMs = nowMs;
  // For example, an attemptLifetimeMs of 900,000 makes the attempt expire 15 minutes after
  // creation.
  a.expiresMs = nowMs + settings_.attemptLifetimeMs;
  a.bonusCents = charge->bonusCents;
  conn.prepare("INSERT INTO payment_attempts (id, account_id, request_id, kind, target, order_id, channel, amount_cents, "
               "bonus_cents, credit_kind, credit_owner, title, state, created_ms, expires_ms) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)")
      .bind(1, a.id)
      .bind(2, a.accountId)
      .bind(3, a.requestId)
      .bind(4, a.kind)
      .bind(5, a.target)
      .bind(6, charge->orderId.empty() ? std::optional<std::string>() : std::optional<std::string>(charge->orderId))
      .bind(7, a.channel)
      .bind(8, a.amountCents)
      .bind(9, a.bonusCents)
      .bind(10, charge->creditKind)
      .bind(11, charge->creditOwner)
      .bind(12, a.title)
      .bind(13, a.createdMs)
      .bind(14, a.expiresMs)
      .run();
  timers_.schedule(conn, "payment_expiry", a.id, a.expiresMs);
  return a;
}

// Repeat confirmations of a finished attempt return it unchanged. A pending one past expiresMs
// fails as expired instead of settling.
http::Result<Attempt> Payments::confirm(store::Connection& conn, std::string_view attemptId, std::int64_t nowMs) {
  auto a = find(conn, attemptId);
  if (!a) return http::fail(404, "付款单不存在");
  if (a->state != "pending") return *a;
  // The provider's answer after the attempt's time ran out does not count.
  if (nowMs >= a->expiresMs) return fail(conn, attemptId, "expired", "付款已超时", nowMs);
  return settle(conn, *a, nowMs, true);
}

// Has no expiry check, answers 409 for a finished attempt, and settles without the kind's paid
// callback.
http::Result<Attempt> Payments::confirmQuietly(store::Connection& conn, std::string_view attemptId, std::int64_t nowMs) {
  auto a = find(conn, attemptId);
  if (!a) return http::fail(404, "付款单不存在");
  if (a->state != "pending") return http::fail(409, "付款单已结束");
  return settle(conn, *a, nowMs, false);
}

// The credit account and order id are not part of Attempt, so they are read back from the row.
http::Result<Attempt> Payments::settle(store::Connection& conn, Attempt a, std::int64_t nowMs, bool notify) {
  std::string creditKind, creditOwner;
  std::optional<std::string> orderId;
  {
    auto st = conn.prepare("SELECT credit_kind, credit_owner, order_id FROM payment_attempts WHERE id = ?");
    st.bind(1, a.id);
    st.step();
    creditKind = st.text(0);
    creditOwner = st.text(1);
    orderId = st.optionalText(2);
  }
  // For example, amount 1000 with bonus 100 posts clearing -1000, credit +1000, promotion expense
  // -100 and player bonus +100.
  std::vector<ledger::Line> lines = {{ledger::kChannelClearing, a.channel, -a.amountCents},
                                     {creditKind, creditOwner, a.amountCents}};
  if (a.bonusCents > 0) {
    lines.push_back({ledger::kPromotionExpense, "", -a.bonusCents});
    lines.push_back({ledger::kPlayerBonus, std::to_string(a.accountId), a.bonusCents});
  }
  auto posting = ledger::post(conn, {"payment", a.id, orderId.value_or(""), a.title, lines}, nowMs);
  // AlreadyPosted is accepted, so a journal that already exists under this attempt id still lets
  // the attempt be marked paid.
  if (posting.outcome != ledger::Outcome::Posted && posting.outcome != ledger::Outcome::AlreadyPosted)
    throw store::Error("payments: the payment journal was refused");
  conn.prepare("UPDATE payment_attempts SET state = 'paid', completed_ms = ? WHERE id = ? AND state = 'pending'")
      .bind(1, nowMs)
      .bind(2, a.id)
      .run();
  timers_.cancel(conn, "payment_expiry", a.id);
  a.state = "paid";
  a.completedMs = nowMs;
  // The kind's paid step runs after the state change, on the same connection.
  if (notify)
    if (auto k = kinds_.find(a.kind); k != kinds_.end() && k->second.paid) k->second.paid(conn, a, nowMs);
  return a;
}

// A finished attempt is left unchanged and returned as it is. The expiry timer is cancelled either
// way.
http::Result<Attempt> Payments::fail(store::Connection& conn, std::string_view attemptId, std::string_view code,
                                     std::string_view message, std::int64_t nowMs) {
  conn.prepare("UPDATE payment_attempts SET state = 'failed', failure_code = ?, failure_message = ?, completed_ms = ? "
               "WHERE id = ? AND state = 'pending'")
      .bind(1, code)
      .bind(2, message)
      .bind(3, nowMs)
      .bind(4, attemptId)
      .run();
  timers_.cancel(conn, "payment_expiry", attemptId);
  auto a = find(conn, attemptId);
  if (!a) return http::fail(404, "付款单不存在");
  return *a;
}

void Payments::closeOpen(store::Connection& conn, std::string_view kind, std::string_view target, std::int64_t nowMs) {
  // Ids are collected first, so the SELECT has finished before fail updates the same rows.
  std::vector<std::string> open;
  {
    auto st = conn.prepare("SELECT id FROM payment_attempts WHERE kind = ? AND target = ? AND state = 'pending'");
    st.bind(1, kind).bind(2, target);
    while (st.step()) open.push_back(st.text(0));
  }
  for (const auto& id : open) fail(conn, id, "closed", "订单已关闭，付款单已作废", nowMs);
}

http::Result<Refund> Payments::startRefund(store::Connection& conn, std::string_view orderId, std::int64_t cents,
                                           std::string_view reason, std::int64_t nowMs, bool failOnDue) {
  auto paid = paidFor(conn, orderId);
  if (paid.empty() || cents <= 0) return http::fail(409, "该订单没有可退的付款");
  // For example, paid 5000, refunded 1000 and pending 500 leave 3500; asking for 4000 gets 409.
  std::int64_t refundable = paidCents(conn, orderId) - refundedCents(conn, orderId) - pendingRefundCents(conn, orderId);
  if (cents > refundable) return http::fail(409, "退款金额超过可退金额");
  Refund r;
  r.id = market::datedReference("RF", nowMs, 6);
  r.orderId = std::string(orderId);
  r.accountId = paid.front().accountId;
  r.amountCents = cents;
  r.channel = paid.front().channel;
  r.state = "pending";
  r.reason = std::string(reason);
  r.createdMs = nowMs;
  conn.prepare("INSERT INTO refunds (id, order_id, account_id, amount_cents, channel, state, reason, fail_on_due, created_ms) "
               "VALUES (?, ?, ?, ?, ?, 'pending', ?, ?, ?)")
      .bind(1, r.id)
      .bind(2, r.orderId)
      .bind(3, r.accountId)
      .bind(4, r.amountCents)
      .bind(5, r.channel)
      .bind(6, r.reason)
      .bind(7, failOnDue)
      .bind(8, nowMs)
      .run();
  // The refund timer finishes the refund after refundDelayMs.
  timers_.schedule(conn, "refund", r.id, nowMs + settings_.refundDelayMs);
  return r;
}

http::Result<Refund> Payments::finishRefund(store::Connection& conn, std::string_view refundId, bool success,
                                            std::int64_t nowMs) {
  auto r = findRefund(conn, refundId);
  if (!r) return http::fail(404, "退款单不存在");
  // A succeeded refund is returned unchanged; a failed one may still be finished.
  if (r->state == "succeeded") return *r;
  if (success) {
    // The money leaves the order's held account and goes back to the channel's clearing account
    // or, for wallet, to the player.
    std::vector<ledger::Line> lines = {{ledger::kOrderHeld, r->orderId, -r->amountCents}};
    if (r->channel == "wallet") {
      // Back the way it came: principal first, up to what principal paid in net, then bonus.
      std::int64_t principalRoom =
          std::max<std::int64_t>(0, -ledger::orderAmount(conn, r->orderId, ledger::kPlayerPrincipal, std::to_string(r->accountId)));
      std::int64_t toPrincipal = std::min(r->amountCents, principalRoom);
      lines.push_back({ledger::kPlayerPrincipal, std::to_string(r->accountId), toPrincipal});
      lines.push_back({ledger::kPlayerBonus, std::to_string(r->accountId), r->amountCents - toPrincipal});
    } else {
      lines.push_back({ledger::kChannelClearing, r->channel, r->amountCents});
    }
    auto posting = ledger::post(conn, {"refund", r->id, r->orderId, r->reason, lines}, nowMs);
    // On Insufficient the refund keeps its state and nothing further is written.
    if (posting.outcome == ledger::Outcome::Insufficient) return http::fail(409, "订单暂无可退的款项");
    if (!posting.ok() && posting.outcome != ledger::Outcome::AlreadyPosted)
      throw store::Error("payments: the refund journal was refused");
  }
  conn.prepare("UPDATE refunds SET state = ?, completed_ms = ? WHERE id = ?")
      .bind(1, success ? "succeeded" : "failed")
      .bind(2, nowMs)
      .bind(3, r->id)
      .run();
  timers_.cancel(conn, "refund", r->id);
  r->state = success ? "succeeded" : "failed";
  r->completedMs = nowMs;
  // The hook runs for both success and failure.
  if (refundFinished_) refundFinished_(conn, *r, nowMs);
  return *r;
}

http::Result<Refund> Payments::retryRefund(store::Connection& conn, std::string_view refundId, std::int64_t nowMs) {
  auto r = findRefund(conn, refundId);
  if (!r) return http::fail(404, "退款单不存在");
  if (r->state != "failed") return *r;
  // Clearing fail_on_due makes the next timer run succeed.
  conn.prepare("UPDATE refunds SET state = 'pending', fail_on_due = 0, completed_ms = NULL WHERE id = ?").bind(1, r->id).run();
  timers_.schedule(conn, "refund", r->id, nowMs + settings_.refundDelayMs);
  r->state = "pending";
  r->completedMs.reset();
  return *r;
}

http::Json Payments::history(store::Connection& conn, std::string_view orderId) {
  http::Json out = http::Json::array();
  std::vector<std::pair<std::int64_t, http::Json>> rows;
  {
    auto st = conn.prepare(std::string(kAttemptColumns) + "WHERE order_id = ?");
    st.bind(1, orderId);
    while (st.step()) {
      auto a = attemptOf(st);
      auto j = attemptJson(a);
      rows.push_back({a.createdMs,
                      {{"id", a.id}, {"operation", "payment"}, {"channel", a.channel}, {"amountCents", a.amountCents},
                       {"label", j["stateLabel"]}, {"state", a.state}, {"failure", j["failure"]},
                       {"createdAt", j["createdAt"]}, {"completedAt", j["completedAt"]}}});
    }
  }
  {
    auto st = conn.prepare(std::string(kRefundColumns) + "WHERE order_id = ?");
    st.bind(1, orderId);
    while (st.step()) {
      auto r = refundOf(st);
      const char* label = r.state == "succeeded" ? "已原路退款" : r.state == "failed" ? "退款失败" : "原路退款处理中";
      http::Json failure = r.state == "failed" ? http::Json{{"message", "渠道未确认退款"}, {"code", "refund_failed"},
                                                            {"action", "可联系客服继续核查"}}
                                               : http::Json();
      rows.push_back({r.createdMs,
                      {{"id", r.id}, {"operation", "refund"}, {"channel", r.channel}, {"amountCents", r.amountCents},
                       {"label", label}, {"state", r.state}, {"failure", failure}, {"createdAt", isoTime(r.createdMs)},
                       {"completedAt", r.completedMs ? http::Json(isoTime(*r.completedMs)) : http::Json()}}});
    }
  }
  // Newest first. stable_sort keeps attempts ahead of refunds created in the same millisecond.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [_, row] : rows) out.push_back(std::move(row));
  return out;
}

void Payments::registerRoutes(http::Router& router) {
  router.get("/api/channels/status", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // Lists the two QR channels and the mode; the wallet is not among them.
    return http::Response::json({{"channels", {"alipay", "wechat"}}, {"mode", sandbox_ ? "sandbox" : "live"}});
  });

  router.get("/api/channels/pending", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // Due expiries land before the read, so a lapsed attempt is not reported as pending.
    timers_.sweepIfDue(clock_.nowMs());
    std::string kind = req.queryValue("kind").value_or("");
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds))
      return http::invalid({{"kind", "付款类型不正确", "value"}});
    std::int64_t account = caller->accountId().value();
    auto conn = db_.lease();
    http::Json out = http::Json::array();
    // With a requestId, the route returns that request's attempt in any state; otherwise it
    // returns pending attempts of the kind, optionally for one target.
    if (auto rid = req.queryValue("requestId")) {
      auto st = conn->prepare(std::string(kAttemptColumns) + "WHERE account_id = ? AND request_id = ? AND kind = ?");
      st.bind(1, account).bind(2, *rid).bind(3, kind);
      while (st.step()) out.push_back(attemptJson(attemptOf(st)));
      return http::Response::json(out);
    }
    auto target = req.queryValue("target");
    auto st = target ? conn->prepare(std::string(kAttemptColumns) +
                                     "WHERE kind = ? AND target = ? AND account_id = ? AND state = 'pending'")
                     : conn->prepare(std::string(kAttemptColumns) + "WHERE kind = ? AND account_id = ? AND state = 'pending'");
    st.bind(1, kind);
    // Parameter positions differ between the two queries.
    if (target) st.bind(2, *target).bind(3, account);
    else st.bind(2, account);
    while (st.step()) out.push_back(attemptJson(attemptOf(st)));
    return http::Response::json(out);
  });

  router.post("/api/channels/payments", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto now = clock_.nowMs();
    // The transaction commits only on success; an early return leaves it uncommitted.
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    auto a = create(tx.connection(), {caller->accountId().value(), caller->workspace}, req.json, now);
    if (!a.ok()) return a.failure();
    tx.commit();
    return http::Response::json(attemptJson(*a));
  });

  // Reading an attempt: the owner only; other accounts learn nothing, not even that it exists.
  auto owned = [this](http::Request& req, store::Connection& conn) -> http::Result<Attempt> {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto a = find(conn, req.param("id"));
    // Someone else's attempt gets the same 404 as a missing one.
    if (!a || store::AccountId(a->accountId) != caller->accountId()) return http::fail(404, "付款单不存在");
    return *a;
  };

  router.get("/api/channels/payments/{id}", [this, owned](http::Request& req) {
    timers_.sweepIfDue(clock_.nowMs());
    auto conn = db_.lease();
    auto a = owned(req, *conn);
    if (!a.ok()) return a.failure();
    return http::Response::json(attemptJson(*a));
  });

  router.get("/api/channels/payments/{id}/qr", [this, owned](http::Request& req) {
    auto conn = db_.lease();
    auto a = owned(req, *conn);
    if (!a.ok()) return a.failure();
    // Always 404 once ownership passes, since no attempt has a QR code.
    return http::fail(404, "该付款单没有二维码");
  });

  router.post("/api/channels/payments/{id}/close", [this, owned](http::Request& req) {
    auto now = clock_.nowMs();
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    auto a = owned(req, tx.connection());
    if (!a.ok()) return a.failure();
    // A finished attempt is returned as it is, not closed.
    auto closed = fail(tx.connection(), a->id, "closed", "付款单已取消", now);
    tx.commit();
    return http::Response::json(attemptJson(*closed));
  });

  router.get("/api/wallet/balance", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    return http::Response::json({{"balanceCents", balanceCents(*conn, caller->accountId().value())}});
  });

  // The simulate route exists only in sandbox mode.
  if (!sandbox_) return;
  // Local test payments: the payer plays the provider.
  router.post("/api/channels/payments/{id}/simulate", [this, owned](http::Request& req) {
    http::Fields f(req.json);
    std::string result = f.text("result", {.label = "模拟结果", .maxChars = 10});
    if (!f.ok()) return f.failure();
    if (result != "success" && result != "fail") return http::invalid({{"result", "result 须为 success 或 fail", "value"}});
    auto now = clock_.nowMs();
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    auto a = owned(req, tx.connection());
    if (!a.ok()) return a.failure();
    auto done = result == "success" ? confirm(tx.connection(), a->id, now)
                                    : fail(tx.connection(), a->id, "simulated", "模拟支付失败", now);
    if (!done.ok()) return done.failure();
    tx.commit();
    return http::Response::json(attemptJson(*done));
  });
}

void Payments::registerDevRoutes(http::Router& router) {
  // The provider's side: pay, refuse or let an attempt run out, whoever made it.
  router.postEmpty("/api/dev/payments/{id}/{result}", [this](http::Request& req) {
    std::string result = req.param("result");
    auto now = clock_.nowMs();
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    if (!find(tx.connection(), req.param("id"))) return http::fail(404, "付款单不存在");
    // Any result other than pay, fail or expire keeps this 404.
    http::Result<Attempt> done = http::fail(404, "未知操作：pay、fail 或 expire");
    if (result == "pay") done = confirm(tx.connection(), req.param("id"), now);
    else if (result == "fail") done = fail(tx.connection(), req.param("id"), "refused", "渠道拒绝了本次付款", now);
    else if (result == "expire") done = fail(tx.connection(), req.param("id"), "expired", "付款已超时", now);
    if (!done.ok()) return done.failure();
    tx.commit();
    return http::Response::json(attemptJson(*done));
  });

  router.postEmpty("/api/dev/refunds/{id}/{result}", [this](http::Request& req) {
    std::string result = req.param("result");
    if (result != "succeed" && result != "fail") return http::fail(404, "未知操作：succeed 或 fail");
    auto now = clock_.nowMs();
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    auto r = findRefund(tx.connection(), req.param("id"));
    if (!r) return http::fail(404, "退款单不存在");
    // A pending refund may go either way; a failed one may only be made to succeed.
    if (r->state != "pending" && !(r->state == "failed" && result == "succeed"))
      return http::fail(409, "退款单已结束");
    auto done = finishRefund(tx.connection(), r->id, result == "succeed", now);
    if (!done.ok()) return done.failure();
    tx.commit();
    return http::Response::json({{"id", done->id}, {"state", done->state}, {"orderId", done->orderId},
                                 {"amountCents", done->amountCents}});
  });
}

}  // namespace orvex::payments
