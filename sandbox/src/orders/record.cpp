// The order's tables: schema, loading and saving, history, evidence files and the JSON views.
#include <sodium.h>

#include <map>

#include "ledger/ledger.h"
#include "ledger/order_amounts.h"
#include "payments/order_sums.h"
#include "market/caller.h"
#include "media/video.h"
#include "orders/order_row.h"

namespace orvex::orders {
namespace {

// Migration 2 drops and recreates all three tables from migration 1, so any rows they held are
// lost, not carried over.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE orders (id TEXT PRIMARY KEY) STRICT;
      CREATE TABLE order_participants (order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE) STRICT;
      CREATE TABLE order_reviews (order_id TEXT PRIMARY KEY REFERENCES orders (id) ON DELETE CASCADE) STRICT;
    )sql"},
    // The rebuilt order: its own fields only; history, evidence, completions, after-sales,
    // cancellations, fulfilment requests and teammate reservations in tables of their own.
    // The first layout held nothing but seed data (it had no write path), so it is replaced.
    {2, R"sql(
      DROP TABLE order_reviews;
      DROP TABLE order_participants;
      DROP TABLE orders;

      CREATE TABLE orders (
        id               TEXT PRIMARY KEY,
        account_id       INTEGER NOT NULL REFERENCES accounts (id),
        customer_name    TEXT NOT NULL,
        service_id       TEXT NOT NULL,
        package_name     TEXT NOT NULL,
        service_label    TEXT NOT NULL,
        status           TEXT NOT NULL CHECK (status IN ('待付款', '待接单', '待打手确认', '已接单', '服务中',
                           '待验收', '已完成', '售后中', '待补充凭证', '退款处理中', '退款失败', '已退款', '已取消')),
        amount_cents     INTEGER NOT NULL CHECK (amount_cents >= 0),
        urgent_cents     INTEGER NOT NULL DEFAULT 0 CHECK (urgent_cents >= 0),
        coupon_id        TEXT,
        source           TEXT NOT NULL DEFAULT 'online' CHECK (source IN ('online', 'offline')),
        dispatch_mode    TEXT NOT NULL DEFAULT 'pool' CHECK (dispatch_mode IN ('pool', 'manual')),
        once_per_day     INTEGER NOT NULL DEFAULT 0,
        profile_offer    INTEGER NOT NULL DEFAULT 0,
        preferred_id     INTEGER REFERENCES accounts (id),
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
        accepted_ms      INTEGER,
        closed_ms        INTEGER,
        created_ms       INTEGER NOT NULL,
        updated_ms       INTEGER NOT NULL,
        revision         INTEGER NOT NULL DEFAULT 1,
        order_rules      TEXT NOT NULL,
        service_terms    TEXT NOT NULL DEFAULT '{}'
      ) STRICT;
      CREATE INDEX orders_by_account ON orders (account_id, created_ms);
      CREATE INDEX orders_by_status ON orders (status);

      CREATE TABLE order_participants (
        order_id    TEXT NOT NULL REFERENCES orders (id),
        worker_id   INTEGER NOT NULL REFERENCES accounts (id),
        name        TEXT NOT NULL,
        status      TEXT NOT NULL CHECK (status IN ('invited', 'accepted')),
        joined_ms   INTEGER NOT NULL,
        accepted_ms INTEGER,
        PRIMARY KEY (order_id, worker_id)
      ) STRICT;
      CREATE INDEX participants_by_worker ON order_participants (worker_id);

      CREATE TABLE order_reservations (
        order_id      TEXT PRIMARY KEY REFERENCES orders (id),
        invitation_id TEXT NOT NULL,
        leader_id     INTEGER NOT NULL REFERENCES accounts (id),
        leader_name   TEXT NOT NULL,
        teammate_id   INTEGER NOT NULL REFERENCES accounts (id),
        teammate_name TEXT NOT NULL,
        status        TEXT NOT NULL CHECK (status IN ('pending', 'declined', 'expired', 'confirmed', 'opened')),
        expires_ms    INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX reservations_by_teammate ON order_reservations (teammate_id);

      CREATE TABLE order_reviews (
        order_id      TEXT PRIMARY KEY REFERENCES orders (id),
        account_id    INTEGER NOT NULL REFERENCES accounts (id),
        score         INTEGER NOT NULL CHECK (score BETWEEN 1 AND 5),
        worker_scores TEXT NOT NULL DEFAULT '{}',
        comment       TEXT NOT NULL DEFAULT '',
        created_ms    INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX reviews_by_account ON order_reviews (account_id);

      CREATE TABLE order_history (
        id       INTEGER PRIMARY KEY,
        order_id TEXT NOT NULL REFERENCES orders (id),
        label    TEXT NOT NULL,
        detail   TEXT NOT NULL,
        at_ms    INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX history_by_order ON order_history (order_id, id);

      CREATE TABLE order_completions (
        id          INTEGER PRIMARY KEY,
        order_id    TEXT NOT NULL REFERENCES orders (id),
        worker_name TEXT NOT NULL,
        description TEXT NOT NULL,
        created_ms  INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX completions_by_order ON order_completions (order_id, id);

      CREATE TABLE order_aftersales (
        id              INTEGER PRIMARY KEY,
        order_id        TEXT NOT NULL REFERENCES orders (id),
        kind            TEXT NOT NULL CHECK (kind IN ('refund', 'complaint', 'cancel')),
        category        TEXT NOT NULL,
        note            TEXT NOT NULL DEFAULT '',
        requested_cents INTEGER NOT NULL CHECK (requested_cents >= 0),
        opened_ms       INTEGER NOT NULL,
        return_status   TEXT NOT NULL,
        decision        TEXT,
        reason          TEXT NOT NULL DEFAULT '',
        reviewer        TEXT NOT NULL DEFAULT '',
        reviewed_ms     INTEGER,
        approved_cents  INTEGER CHECK (approved_cents IS NULL OR approved_cents >= 0),
        refund_id       TEXT
      ) STRICT;
      CREATE INDEX aftersales_by_order ON order_aftersales (order_id, id);
      -- One open after-sale per order.
      CREATE UNIQUE INDEX aftersales_one_open ON order_aftersales (order_id) WHERE decision IS NULL;

      CREATE TABLE order_cancellations (
        order_id  TEXT PRIMARY KEY REFERENCES orders (id),
        kind      TEXT NOT NULL CHECK (kind IN ('automatic', 'aftersale')),
        state     TEXT NOT NULL CHECK (state IN ('closing_payment', 'refund_pending', 'refunded', 'refund_failed',
                    'cancelled', 'aftersale_pending', 'aftersale_resolved')),
        message   TEXT NOT NULL,
        refund_id TEXT,
        created_ms INTEGER NOT NULL
      ) STRICT;

      CREATE TABLE order_requests (
        id          INTEGER PRIMARY KEY,
        order_id    TEXT NOT NULL REFERENCES orders (id),
        kind        TEXT NOT NULL CHECK (kind IN ('postpone', 'transfer', 'exception')),
        type        TEXT NOT NULL,
        worker_id   INTEGER NOT NULL REFERENCES accounts (id),
        worker_name TEXT NOT NULL,
        minutes     INTEGER,
        note        TEXT NOT NULL,
        resolution  TEXT,
        reviewer    TEXT NOT NULL DEFAULT '',
        reply       TEXT NOT NULL DEFAULT '',
        created_ms  INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX requests_by_order ON order_requests (order_id, id);

      CREATE TABLE order_files (
        id         TEXT PRIMARY KEY,
        order_id   TEXT NOT NULL REFERENCES orders (id),
        stage      TEXT NOT NULL CHECK (stage IN ('request', 'progress', 'completion', 'aftersale')),
        owner_id   INTEGER,
        name       TEXT NOT NULL,
        mime       TEXT NOT NULL,
        size_bytes INTEGER NOT NULL CHECK (size_bytes > 0),
        bytes      BLOB NOT NULL,
        created_ms INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX files_by_order ON order_files (order_id, stage, owner_id);

      CREATE TABLE worker_deposit_rules (
        account_id     INTEGER PRIMARY KEY REFERENCES accounts (id),
        exempt         INTEGER NOT NULL DEFAULT 0 CHECK (exempt IN (0, 1)),
        required_cents INTEGER CHECK (required_cents IS NULL OR required_cents >= 0)
      ) STRICT;
    )sql"},
};

// The tables an order's views are built from. Every write to one of them renews the order's
// view stamp with a random 64-bit value in the writer's own transaction, so a view kept under
// one stamp is not taken for a later state of the order, whichever code wrote.
constexpr std::pair<const char*, const char*> kViewSources[] = {
    {"orders", "id"},
    {"order_participants", "order_id"},
    {"order_reservations", "order_id"},
    {"order_aftersales", "order_id"},
    {"order_cancellations", "order_id"},
    {"order_history", "order_id"},
    {"order_completions", "order_id"},
    {"order_files", "order_id"},
    {"order_requests", "order_id"},
};

// Builds the SQL for schema migration 3. It creates one stamp row per order, gives existing orders
// a random stamp, and adds triggers on every table in `kViewSources`. An insert into `orders`
// deletes then re-inserts its stamp row, so a reused id still starts with a fresh stamp.
std::string viewStampsSql() {
  // Renewing is an UPDATE of a row the order's insert made, so no conflict clause of the
  // writing statement can turn it into a no-op.
  std::string sql =
      "CREATE TABLE order_view_stamps (order_id TEXT PRIMARY KEY, stamp INTEGER NOT NULL) STRICT;\n"
      "INSERT INTO order_view_stamps (order_id, stamp) SELECT id, random() FROM orders;\n"
      "CREATE TRIGGER orders_stamp_new AFTER INSERT ON orders BEGIN "
      "DELETE FROM order_view_stamps WHERE order_id = NEW.id; "
      "INSERT INTO order_view_stamps (order_id, stamp) VALUES (NEW.id, random()); END;\n";
  // Builds the statement that gives a fresh `random()` stamp to the order named by `row.column`,
  // where `row` is the trigger's NEW or OLD.
  auto renew = [](const std::string& row, const char* column) {
    return "UPDATE order_view_stamps SET stamp = random() WHERE order_id = " + row + "." + column + "; ";
  };
  for (const auto& [table, column] : kViewSources) {
    std::string t = table;
    // `orders` gets no insert trigger from this loop, because `orders_stamp_new` above already
    // creates its stamp.
    if (t != "orders")
      sql += "CREATE TRIGGER " + t + "_stamp_insert AFTER INSERT ON " + t + " BEGIN " + renew("NEW", column) + "END;\n";
    // An update renews both the old and new order, so a row moved from one order to another
    // changes the stamps of both.
    sql += "CREATE TRIGGER " + t + "_stamp_update AFTER UPDATE ON " + t + " BEGIN " + renew("OLD", column) +
           renew("NEW", column) + "END;\n";
    sql += "CREATE TRIGGER " + t + "_stamp_delete AFTER DELETE ON " + t + " BEGIN " + renew("OLD", column) + "END;\n";
  }
  return sql;
}

// The column positions here are the indexes `orderFromRow` reads, from 0 to 36, so the two must
// change together. The trailing space lets callers append a WHERE clause directly.
constexpr const char* kColumns =
    "SELECT id, account_id, customer_name, service_id, package_name, service_label, status, amount_cents, "
    "urgent_cents, coupon_id, source, dispatch_mode, once_per_day, profile_offer, preferred_id, server, nick, "
    "game_uid, booked_time, duration, note, quantity, billing_unit, package_hours, required_workers, progress, "
    "service_started, started_ms, ended_ms, paid_ms, accepted_ms, closed_ms, created_ms, updated_ms, revision, "
    "order_rules, service_terms FROM orders ";

// Reads a nullable integer column as empty instead of letting NULL come back as a number.
std::optional<std::int64_t> optionalInt(store::Statement& st, int col) {
  if (st.isNull(col)) return std::nullopt;
  return st.integer(col);
}

http::Json optionalTime(const std::optional<std::int64_t>& ms) { return ms ? http::Json(isoTime(*ms)) : http::Json(); }

// An empty optional is bound as SQL NULL, so nullable timestamps and ids stay NULL rather than 0.
void bindOptional(store::Statement& st, int i, const std::optional<std::int64_t>& v) {
  if (v) st.bind(i, *v);
  else st.bind(i, nullptr);
}

}  // namespace

int Order::acceptedCount() const {
  int n = 0;
  // Each bool adds 0 or 1. Only the "accepted" status counts, so invited seats are left out.
  for (const auto& p : participants) n += p.status == "accepted";
  return n;
}

// The pointer refers into `participants` and becomes invalid once that vector is changed or the
// Order is moved.
const Participant* Order::participant(std::int64_t workerId) const {
  for (const auto& p : participants)
    if (p.workerId == workerId) return &p;
  return nullptr;
}

void migrateSchema(store::Database& db) {
  // The stamp SQL is built once per process. Migration 3 is put together here rather than in
  // `kMigrations` because its text is composed at run time.
  static const std::string stamps = viewStampsSql();
  const store::Migration migrations[] = {kMigrations[0], kMigrations[1], {3, stamps}};
  db.migrate("orders", migrations);
}

http::Json rulesJson(const Rules& r) {
  // The keys must match those `rulesFrom` reads, or a stored snapshot would load back as defaults.
  return {{"paymentMinutes", r.paymentMinutes}, {"invitationMinutes", r.invitationMinutes},
          {"serviceHours", r.serviceHours},     {"acceptanceHours", r.acceptanceHours},
          {"afterSaleDays", r.afterSaleDays},   {"allowCancel", r.allowCancel},
          {"settlementDays", r.settlementDays}, {"maxParallel", r.maxParallel}};
}

// Starts from the defaults in `Rules` and replaces each field only when the JSON has a
// non-negative integer for it. For example, {"paymentMinutes": -5, "serviceHours": 8} keeps
// paymentMinutes at 15 and sets serviceHours to 8. A non-object yields all defaults.
Rules rulesFrom(const http::Json& j) {
  Rules r;
  auto number = [&](const char* key, std::int64_t& out) {
    if (auto it = j.find(key); it != j.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      out = it->get<std::int64_t>();
  };
  if (!j.is_object()) return r;
  number("paymentMinutes", r.paymentMinutes);
  number("invitationMinutes", r.invitationMinutes);
  number("serviceHours", r.serviceHours);
  number("acceptanceHours", r.acceptanceHours);
  number("afterSaleDays", r.afterSaleDays);
  number("settlementDays", r.settlementDays);
  number("maxParallel", r.maxParallel);
  if (auto it = j.find("allowCancel"); it != j.end() && it->is_boolean()) r.allowCancel = it->get<bool>();
  return r;
}

namespace {

Order orderFromRow(store::Statement& st) {
  Order o;
  o.id = st.text(0);
  o.accountId = st.integer(1);
  o.customerName = st.text(2);
  o.serviceId = st.text(3);
  o.packageName = st.text(4);
  o.serviceLabel = st.text(5);
  o.status = st.text(6);
  o.amountCents = st.integer(7);
  o.urgentCents = st.integer(8);
  o.couponId = st.optionalText(9);
  o.source = st.text(10);
  o.dispatchMode = st.text(11);
  o.oncePerDay = st.integer(12) != 0;
  o.profileOffer = st.integer(13) != 0;
  o.preferredId = optionalInt(st, 14);
  o.server = st.text(15);
  o.nick = st.text(16);
  o.gameUid = st.text(17);
  o.bookedTime = st.text(18);
  o.duration = st.text(19);
  o.note = st.text(20);
  o.quantity = st.integer(21);
  o.billingUnit = st.text(22);
  o.packageHours = st.integer(23);
  o.requiredWorkers = static_cast<int>(st.integer(24));
  o.progress = static_cast<int>(st.integer(25));
  o.serviceStarted = st.integer(26) != 0;
  o.startedMs = optionalInt(st, 27);
  o.endedMs = optionalInt(st, 28);
  o.paidMs = optionalInt(st, 29);
  o.acceptedMs = optionalInt(st, 30);
  o.closedMs = optionalInt(st, 31);
  o.createdMs = st.integer(32);
  o.updatedMs = st.integer(33);
  o.revision = st.integer(34);
  // A missing or malformed rules column falls back to an empty object, which gives the default
  // rules.
  o.rules = rulesFrom(market::parseColumn(st.text(35), http::Json::object()));
  o.serviceTerms = market::parseColumn(st.text(36), http::Json::object());
  return o;
}

AfterSale afterSaleFromRow(store::Statement& st, int at) {
  // The positions follow `kAfterSaleColumns`, starting at `at`, and the aggregate order of
  // `AfterSale`'s members. Callers pass 1 because column 0 is `order_id`.
  return AfterSale{st.integer(at), st.text(at + 1), st.text(at + 2), st.text(at + 3), st.integer(at + 4),
                   st.integer(at + 5), st.text(at + 6), st.optionalText(at + 7), st.text(at + 8), st.text(at + 9),
                   optionalInt(st, at + 10), optionalInt(st, at + 11), st.optionalText(at + 12)};
}

constexpr const char* kAfterSaleColumns =
    "id, kind, category, note, requested_cents, opened_ms, return_status, decision, reason, reviewer, reviewed_ms, "
    "approved_cents, refund_id";

}  // namespace

// The JSON array text is bound as one parameter and expanded by SQLite's `json_each`, so any
// number of ids fits one statement.
std::string idsJson(const std::vector<std::string>& ids) { return http::Json(ids).dump(); }

std::vector<Order> loadOrders(store::Connection& conn, const std::vector<std::string>& ids) {
  // One statement per table for the whole set; each order's rows are kept in the order the
  // single-order reads used.
  std::string set = idsJson(ids);
  std::map<std::string, Order> byId;
  {
    // Ids with no row are simply absent from `byId`. Duplicate ids in `ids` match a single row.
    auto st = conn.prepare(std::string(kColumns) + "WHERE id IN (SELECT value FROM json_each(?))");
    st.bind(1, set);
    while (st.step()) {
      auto o = orderFromRow(st);
      byId.emplace(o.id, std::move(o));
    }
  }
  {
    auto st = conn.prepare("SELECT order_id, worker_id, name, status, joined_ms, accepted_ms FROM order_participants "
                           "WHERE order_id IN (SELECT value FROM json_each(?)) ORDER BY order_id, joined_ms, worker_id");
    st.bind(1, set);
    while (st.step())
      if (auto it = byId.find(st.text(0)); it != byId.end())
        it->second.participants.push_back(
            {st.integer(1), st.text(2), st.text(3), st.integer(4), optionalInt(st, 5)});
  }
  {
    auto st = conn.prepare("SELECT order_id, invitation_id, leader_id, leader_name, teammate_id, teammate_name, status, "
                           "expires_ms FROM order_reservations WHERE order_id IN (SELECT value FROM json_each(?))");
    st.bind(1, set);
    while (st.step())
      if (auto it = byId.find(st.text(0)); it != byId.end())
        it->second.reservation = Reservation{st.text(1), st.integer(2), st.text(3), st.integer(4),
                                             st.text(5),  st.text(6),    st.integer(7)};
  }
  {
    // The last after-sale of each order, whatever its kind.
    auto st = conn.prepare(std::string("SELECT order_id, ") + kAfterSaleColumns +
                           " FROM order_aftersales WHERE id IN (SELECT MAX(id) FROM order_aftersales "
                           "WHERE order_id IN (SELECT value FROM json_each(?)) GROUP BY order_id)");
    // This query includes after-sales of kind 'cancel', which `loadExtras` leaves out of its list.
    st.bind(1, set);
    while (st.step())
      if (auto it = byId.find(st.text(0)); it != byId.end()) it->second.afterSale = afterSaleFromRow(st, 1);
  }
  {
    auto st = conn.prepare("SELECT order_id, kind, state, message, refund_id FROM order_cancellations "
                           "WHERE order_id IN (SELECT value FROM json_each(?))");
    st.bind(1, set);
    while (st.step())
      if (auto it = byId.find(st.text(0)); it != byId.end())
        it->second.cancellation = Cancellation{st.text(1), st.text(2), st.text(3), st.optionalText(4)};
  }
  std::vector<Order> out;
  out.reserve(byId.size());
  // The output follows the order of `ids`. Erasing each entry after the move means a duplicated id
  // appears only once, at its first position.
  for (const auto& id : ids)
    if (auto it = byId.find(id); it != byId.end()) out.push_back(std::move(it->second)), byId.erase(it);
  return out;
}

std::optional<Order> loadOrder(store::Connection& conn, std::string_view id) {
  auto found = loadOrders(conn, {std::string(id)});
  // An empty result means the id has no row in `orders`.
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

void insertOrder(store::Connection& conn, const Order& o) {
  auto st = conn.prepare(
      "INSERT INTO orders (id, account_id, customer_name, service_id, package_name, service_label, status, amount_cents, "
      "urgent_cents, coupon_id, source, dispatch_mode, once_per_day, profile_offer, preferred_id, server, nick, "
      "game_uid, booked_time, duration, note, quantity, billing_unit, package_hours, required_workers, created_ms, "
      "updated_ms, order_rules, service_terms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?)");
  // Only the order's own columns are written. Progress, timestamps other than creation, and
  // revision take their column defaults.
  st.bind(1, o.id).bind(2, o.accountId).bind(3, o.customerName).bind(4, o.serviceId).bind(5, o.packageName);
  st.bind(6, o.serviceLabel).bind(7, o.status).bind(8, o.amountCents).bind(9, o.urgentCents).bind(10, o.couponId);
  st.bind(11, o.source).bind(12, o.dispatchMode).bind(13, o.oncePerDay).bind(14, o.profileOffer);
  bindOptional(st, 15, o.preferredId);
  st.bind(16, o.server).bind(17, o.nick).bind(18, o.gameUid).bind(19, o.bookedTime).bind(20, o.duration);
  st.bind(21, o.note).bind(22, o.quantity).bind(23, o.billingUnit).bind(24, o.packageHours);
  // `updated_ms` is bound to `createdMs`, so a new order's two stamps are equal whatever
  // `updatedMs` holds.
  st.bind(25, o.requiredWorkers).bind(26, o.createdMs).bind(27, o.createdMs);
  st.bind(28, rulesJson(o.rules).dump()).bind(29, o.serviceTerms.dump());
  st.run();
}

// Writes only status, progress and time fields, then rewrites participants and upserts the
// reservation and cancellation. The UPDATE matches only when the stored revision equals
// `expectedRevision`, and it increments the revision.
bool saveOrder(store::Connection& conn, const Order& o, std::int64_t expectedRevision) {
  auto st = conn.prepare(
      "UPDATE orders SET status = ?, progress = ?, service_started = ?, started_ms = ?, ended_ms = ?, paid_ms = ?, "
      "accepted_ms = ?, closed_ms = ?, updated_ms = ?, revision = revision + 1 WHERE id = ? AND revision = ?");
  st.bind(1, o.status).bind(2, o.progress).bind(3, o.serviceStarted);
  bindOptional(st, 4, o.startedMs);
  bindOptional(st, 5, o.endedMs);
  bindOptional(st, 6, o.paidMs);
  bindOptional(st, 7, o.acceptedMs);
  bindOptional(st, 8, o.closedMs);
  st.bind(9, o.updatedMs).bind(10, o.id).bind(11, expectedRevision);
  st.run();
  // If another writer has already bumped the revision, no row matches and nothing else is touched,
  // so the caller must reload and retry or refuse.
  if (conn.changes() != 1) return false;

  // The seats are replaced as a whole: all rows are deleted and re-inserted from `o.participants`.
  // Every deleted and inserted row fires its stamp trigger.
  conn.prepare("DELETE FROM order_participants WHERE order_id = ?").bind(1, o.id).run();
  for (const auto& p : o.participants) {
    auto ins = conn.prepare("INSERT INTO order_participants (order_id, worker_id, name, status, joined_ms, accepted_ms) "
                            "VALUES (?, ?, ?, ?, ?, ?)");
    ins.bind(1, o.id).bind(2, p.workerId).bind(3, p.name).bind(4, p.status).bind(5, p.joinedMs);
    bindOptional(ins, 6, p.acceptedMs);
    ins.run();
  }
  // An empty `reservation` leaves any stored reservation row in place, because nothing here
  // deletes it.
  if (o.reservation) {
    const auto& r = *o.reservation;
    conn.prepare("INSERT INTO order_reservations (order_id, invitation_id, leader_id, leader_name, teammate_id, "
                 "teammate_name, status, expires_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (order_id) DO UPDATE SET "
                 "invitation_id = excluded.invitation_id, leader_id = excluded.leader_id, leader_name = excluded.leader_name, "
                 "teammate_id = excluded.teammate_id, teammate_name = excluded.teammate_name, status = excluded.status, "
                 "expires_ms = excluded.expires_ms")
        .bind(1, o.id)
        .bind(2, r.invitationId)
        .bind(3, r.leaderId)
        .bind(4, r.leaderName)
        .bind(5, r.teammateId)
        .bind(6, r.teammateName)
        .bind(7, r.status)
        .bind(8, r.expiresMs)
        .run();
  }
  if (o.cancellation) {
    const auto& c = *o.cancellation;
    // On conflict, `kind` and `created_ms` keep their first values. On the first insert,
    // `created_ms` is taken from `o.updatedMs`.
    conn.prepare("INSERT INTO order_cancellations (order_id, kind, state, message, refund_id, created_ms) "
                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (order_id) DO UPDATE SET state = excluded.state, "
                 "message = excluded.message, refund_id = excluded.refund_id")
        .bind(1, o.id)
        .bind(2, c.kind)
        .bind(3, c.state)
        .bind(4, c.message)
        .bind(5, c.refundId)
        .bind(6, o.updatedMs)
        .run();
  }
  return true;
}

void addHistory(store::Connection& conn, std::string_view orderId, std::string_view label, std::string_view detail,
                std::int64_t atMs) {
  // The id is assigned by SQLite as a rowid alias, so ids grow with each insert. `loadExtras` uses
  // that order to list history newest first.
  conn.prepare("INSERT INTO order_history (order_id, label, detail, at_ms) VALUES (?, ?, ?, ?)")
      .bind(1, orderId)
      .bind(2, label)
      .bind(3, detail)
      .bind(4, atMs)
      .run();
}

// ---- evidence -----------------------------------------------------------------------------

namespace {

struct DataUrl {
  std::string mime;
  std::string bytes;
};

// Accepts only "data:<mime>;base64,<payload>". The mime is whatever precedes ";base64", and an
// empty mime passes this function. The buffer of payload/4*3+3 bytes is an upper bound on the
// decoded size, and a non-zero result from libsodium rejects the URL.
std::optional<DataUrl> decodeDataUrl(std::string_view url) {
  constexpr std::string_view prefix = "data:";
  if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
  auto comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view meta = url.substr(prefix.size(), comma - prefix.size());
  constexpr std::string_view b64 = ";base64";
  if (meta.size() < b64.size() || meta.substr(meta.size() - b64.size()) != b64) return std::nullopt;
  std::string mime(meta.substr(0, meta.size() - b64.size()));
  std::string_view payload = url.substr(comma + 1);
  std::string bytes(payload.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), payload.data(), payload.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(len);
  return DataUrl{mime, bytes};
}

// The file's own first bytes must say what the data URL claims.
bool bytesMatch(std::string_view mime, std::string_view b) {
  // Checks that `magic` sits at offset `at`, with a size guard so that short data never reads past
  // its end.
  auto starts = [&](std::string_view magic, size_t at = 0) { return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic; };
  if (mime == "image/png") return starts("\x89PNG\r\n\x1a\n");
  if (mime == "image/jpeg") return starts("\xff\xd8\xff");
  // WebP needs both the RIFF tag at offset 0 and the WEBP tag at offset 8. MP4 is recognised only
  // by its ftyp box tag at offset 4.
  if (mime == "image/webp") return starts("RIFF") && starts("WEBP", 8);
  if (mime == "video/mp4") return starts("ftyp", 4);
  if (mime == "video/webm") return starts("\x1a\x45\xdf\xa3");
  // Any mime outside these five is refused, whatever its bytes.
  return false;
}

}  // namespace

// Validates and decodes uploaded files from `body["files"]`. An absent or null list counts as
// empty and is then held to `min`. The count is checked against `max` before anything is decoded,
// and the first bad file stops the whole upload with its error.
http::Result<std::vector<EvidenceFile>> readFiles(const http::Json& body, size_t min, size_t max, bool videos) {
  std::vector<EvidenceFile> out;
  auto it = body.find("files");
  if (it != body.end() && !it->is_null() && !it->is_array()) return http::invalid({{"files", "凭证格式不正确", "type"}});
  size_t total = 0;
  int videoCount = 0;
  if (it != body.end() && it->is_array()) {
    if (it->size() > max) return http::invalid({{"files", "最多上传" + std::to_string(max) + "份凭证", "value"}});
    for (const auto& f : *it) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("data") || !f["data"].is_string())
        return http::invalid({{"files", "凭证格式不正确", "type"}});
      auto name = f["name"].get<std::string>();
      // The name must be 1 to 120 UTF-8 characters, counted as characters rather than bytes.
      if (name.empty() || http::utf8Length(name) > 120) return http::invalid({{"files", "凭证文件名不正确", "value"}});
      auto decoded = decodeDataUrl(f["data"].get<std::string>());
      if (!decoded || decoded->bytes.empty() || !bytesMatch(decoded->mime, decoded->bytes))
        return http::invalid({{"files", "请选择 PNG、JPEG、WebP 图片或 MP4、WebM 视频", "value"}});
      bool video = decoded->mime.rfind("video/", 0) == 0;
      if (video && !videos) return http::invalid({{"files", "此处只能上传图片", "value"}});
      // The limit is 8 MiB per video and 2 MiB per image, counted on the decoded bytes rather than
      // the base64 text.
      size_t limit = video ? 8 * 1024 * 1024 : 2 * 1024 * 1024;
      if (decoded->bytes.size() > limit)
        return http::invalid({{"files", "请选择 2 MB 以内的图片或 8 MB 以内的 MP4、WebM 视频", "value"}});
      if (video) {
        // Length and frame size as the container states them; the client only names the limits.
        auto header = media::readVideo(decoded->mime, decoded->bytes);
        if (!header) return http::invalid({{"files", "无法读取视频的时长和分辨率，请重新导出后上传", "value"}});
        if (header->durationMs > 60'000) return http::invalid({{"files", "短视频最长60秒，请剪辑后重新上传", "value"}});
        // The long side may be at most 1920 and the short side at most 1080, so portrait 1080×1920
        // passes, 1440×1080 passes and 2560×1440 fails.
        if (std::max(header->width, header->height) > 1920 || std::min(header->width, header->height) > 1080)
          return http::invalid({{"files", "短视频最高1080p，请降低分辨率后重新上传", "value"}});
      }
      videoCount += video;
      total += decoded->bytes.size();
      out.push_back({name, decoded->mime, std::move(decoded->bytes)});
    }
  }
  // The video count and total size are checked only after every file has decoded, so two valid
  // videos fail here rather than inside the loop.
  if (videoCount > 1) return http::invalid({{"files", "每次最多上传一段短视频。", "value"}});
  // The 8 MiB total applies to images as well, so three 2 MiB images add up to 6 MiB and pass.
  if (total > 8 * 1024 * 1024) return http::invalid({{"files", "凭证总大小不能超过8 MB，请移除或压缩后重新选择。", "value"}});
  if (out.size() < min) return http::invalid({{"files", "请添加至少一份凭证", "missing"}});
  return out;
}

void storeFiles(store::Connection& conn, std::string_view orderId, std::string_view stage,
                std::optional<std::int64_t> ownerId, const std::vector<EvidenceFile>& files, std::int64_t nowMs) {
  for (const auto& f : files) {
    auto st = conn.prepare("INSERT INTO order_files (id, order_id, stage, owner_id, name, mime, size_bytes, bytes, created_ms) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Each file gets its own id made of "F" and `market::randomHex(8)`.
    st.bind(1, "F" + market::randomHex(8)).bind(2, orderId).bind(3, stage);
    // With no owner, the row's `owner_id` is NULL, which `filesOf` with an owner filter never
    // matches.
    bindOptional(st, 4, ownerId);
    st.bind(5, f.name).bind(6, f.mime).bind(7, static_cast<std::int64_t>(f.bytes.size())).bindBlob(8, f.bytes).bind(9, nowMs);
    st.run();
  }
}

// ---- the JSON views -------------------------------------------------------------------------

namespace {

http::Json filesOf(const OrderExtras& x, std::string_view orderId, std::string_view stage,
                   std::optional<std::int64_t> ownerId) {
  http::Json out = http::Json::array();
  for (const auto& f : x.files) {
    // With no `ownerId`, files of the stage from every owner are listed. With one, only files of
    // that owner are listed.
    if (f.stage != stage || (ownerId && f.ownerId != ownerId)) continue;
    // The URL points at the order's file route by file id; the bytes themselves are never put into
    // the view.
    out.push_back({{"id", f.id},
                   {"name", f.name},
                   {"url", "/api/orders/" + std::string(orderId) + "/files/" + f.id},
                   {"mime", f.mime},
                   {"size", f.sizeBytes},
                   {"durationMs", nullptr}});
  }
  return out;
}

http::Json afterSaleJson(const OrderExtras& x, const AfterSale& a, std::string_view orderId) {
  // The after-sale's files are those of stage "aftersale" whose owner is this after-sale's id.
  return {{"openedAt", isoTime(a.openedMs)},
          {"category", a.category},
          {"note", a.note},
          {"requestedCents", a.requestedCents},
          {"decision", a.decision ? http::Json(*a.decision) : http::Json()},
          {"reason", a.reason},
          {"reviewer", a.reviewer},
          {"reviewedAt", optionalTime(a.reviewedMs)},
          {"replacement", nullptr},
          {"warrantyOrderId", nullptr},
          {"approvedCents", a.approvedCents ? http::Json(*a.approvedCents) : http::Json()},
          {"files", filesOf(x, orderId, "aftersale", a.id)}};
}

}  // namespace

// A table of the order's read here (or by loadOrders) belongs in kViewSources, or kept list
// entries would not see its changes; payment records have their own stamp (payments).
std::map<std::string, OrderExtras> loadExtras(store::Connection& conn, const std::vector<std::string>& ids,
                                              bool workerView, std::int64_t viewerId) {
  // The id set is bound once and shared by every query below.
  std::string set = idsJson(ids);
  std::map<std::string, OrderExtras> out;
  // Every requested id gets an entry, even with no rows, so callers can index `extras[o.id]` for
  // each loaded order. Rows for ids outside the set are skipped.
  for (const auto& id : ids) out[id];
  auto each = [&](const char* sql, auto&& row) {
    auto st = conn.prepare(sql);
    st.bind(1, set);
    while (st.step())
      if (auto it = out.find(st.text(0)); it != out.end()) row(it->second, st);
  };
  // History is listed newest first within each order.
  each("SELECT order_id, label, at_ms, detail FROM order_history WHERE order_id IN (SELECT value FROM json_each(?)) "
       "ORDER BY order_id, id DESC",
       [](OrderExtras& x, store::Statement& st) { x.history.push_back({st.text(1), st.integer(2), st.text(3)}); });
  each("SELECT order_id, id, worker_name, description, created_ms FROM order_completions "
       "WHERE order_id IN (SELECT value FROM json_each(?)) ORDER BY order_id, id",
       [](OrderExtras& x, store::Statement& st) {
         x.completions.push_back({st.integer(1), st.text(2), st.text(3), st.integer(4)});
       });
  // Cancel-kind after-sales are left out, so the JSON's after-sale list shows only refunds and
  // complaints.
  each((std::string("SELECT order_id, ") + kAfterSaleColumns +
        " FROM order_aftersales WHERE order_id IN (SELECT value FROM json_each(?)) AND kind <> 'cancel' "
        "ORDER BY order_id, id").c_str(),
       [](OrderExtras& x, store::Statement& st) { x.afterSales.push_back(afterSaleFromRow(st, 1)); });
  each("SELECT order_id, id, stage, owner_id, name, mime, size_bytes FROM order_files "
       "WHERE order_id IN (SELECT value FROM json_each(?)) ORDER BY order_id, created_ms, rowid",
       [](OrderExtras& x, store::Statement& st) {
         x.files.push_back({st.text(1), st.text(2), optionalInt(st, 3), st.text(4), st.text(5), st.integer(6)});
       });
  // Paid and refunded sums and the latest refund come from Payments. `out[id]` adds an entry for
  // any id that Payments returns.
  for (auto& [id, sums] : payments::orderSums(conn, set)) {
    auto& x = out[id];
    x.paidCents = sums.paidCents;
    x.refundedCents = sums.refundedCents;
    x.latestRefund = std::move(sums.latestRefund);
  }
  // Only the worker view loads fulfilment requests and the viewer's ledger amounts for each order,
  // keyed by ledger account kind.
  if (workerView) {
    each("SELECT order_id, id, type, kind, worker_name, resolution, minutes, note, reviewer, reply FROM order_requests "
         "WHERE order_id IN (SELECT value FROM json_each(?)) ORDER BY order_id, id",
         [](OrderExtras& x, store::Statement& st) {
           x.requests.push_back({st.integer(1), st.text(2), st.text(3), st.text(4), st.optionalText(5), optionalInt(st, 6),
                                 st.text(7), st.text(8), st.text(9)});
         });
    for (const auto& [key, cents] : ledger::orderAmounts(conn, set, std::to_string(viewerId)))
      out[key.first].viewerLedger[key.second] = cents;
  }
  return out;
}

http::Json orderJson(store::Connection& conn, const Order& o, payments::Payments&, bool workerView,
                     std::int64_t viewerId, std::int64_t feeBps) {
  // Loads the extras for this one order and builds the view. The Payments argument is not read.
  auto extras = loadExtras(conn, {o.id}, workerView, viewerId);
  return orderJson(o, extras[o.id], workerView, viewerId, feeBps);
}

// Builds the order's JSON view from the order and its extras. Money appears as yuan strings for
// amounts and as cents for `urgentCents`. The worker view appends dispatch, the teammate
// reservation, income and requests.
http::Json orderJson(const Order& o, const OrderExtras& x, bool workerView, std::int64_t viewerId,
                     std::int64_t feeBps) {
  http::Json participants = http::Json::array();
  http::Json participantTimes = http::Json::object();
  std::string names;
  for (const auto& p : o.participants) {
    participants.push_back({{"id", std::to_string(p.workerId)}, {"name", p.name}, {"status", p.status}});
    if (p.acceptedMs) participantTimes[p.name] = isoTime(*p.acceptedMs);
    // Names are joined with "、" in seat order. With no seats, the "worker" field shows "待分配".
    names += (names.empty() ? "" : "、") + p.name;
  }
  std::int64_t paid = x.paidCents;
  std::int64_t refunded = x.refundedCents;
  bool open = o.status != "已取消" && o.status != "已退款" && o.status != "退款处理中";
  // For example, paid 10000 and refunded 3000 give a refundable 7000. Cancelled, refunded and
  // refund-pending orders show 0.
  std::int64_t refundable = open ? std::max<std::int64_t>(0, paid - refunded) : 0;
  // While the latest after-sale, of any kind, has no decision, nothing is shown as refundable.
  if (o.afterSale && !o.afterSale->decision) refundable = 0;
  // An order counts as paid by `paidMs`. A zero-amount order with `paidMs` set reads "无需支付".
  std::string paymentStatus = o.paidMs ? (o.amountCents == 0 ? "无需支付" : "已支付")
                                       : (o.status == "已取消" ? "已关闭" : "待支付");

  http::Json history = http::Json::array();
  for (const auto& h : x.history) history.push_back({h.label, isoTime(h.atMs), h.detail});
  http::Json completion = nullptr;
  http::Json previousCompletions = http::Json::array();
  for (size_t i = 0; i < x.completions.size(); ++i) {
    const auto& c = x.completions[i];
    http::Json entry = {{"files", filesOf(x, o.id, "completion", c.id)},
                        {"worker", c.worker},
                        {"time", isoTime(c.createdMs)},
                        {"description", c.description}};
    // The last completion by id is the current one, and all earlier ones go to
    // `previousCompletions`.
    if (i + 1 == x.completions.size()) completion = std::move(entry);
    else previousCompletions.push_back(std::move(entry));
  }
  http::Json afterSale = nullptr;
  http::Json previousAfterSales = http::Json::array();
  for (size_t i = 0; i < x.afterSales.size(); ++i) {
    auto entry = afterSaleJson(x, x.afterSales[i], o.id);
    // The same split as for completions, over non-cancel after-sales only. This can differ from
    // `o.afterSale`, which may be a cancel.
    if (i + 1 == x.afterSales.size()) afterSale = std::move(entry);
    else previousAfterSales.push_back(std::move(entry));
  }
  http::Json cancellation = nullptr;
  if (o.cancellation)
    cancellation = {{"kind", o.cancellation->kind},
                    {"state", o.cancellation->state},
                    {"message", o.cancellation->message},
                    {"refundId", o.cancellation->refundId ? http::Json(*o.cancellation->refundId) : http::Json()}};
  const std::optional<payments::Refund>& refund = x.latestRefund;

  http::Json out = {
      {"id", o.id},
      {"service", o.serviceLabel},
      {"serviceId", o.serviceId},
      {"packageName", o.packageName},
      {"source", o.source},
      {"oncePerDay", o.oncePerDay},
      {"profileOffer", o.profileOffer},
      {"preferredId", o.preferredId ? http::Json(std::to_string(*o.preferredId)) : http::Json()},
      {"server", o.server},
      {"nick", o.nick},
      {"user", o.customerName},
      {"gameUid", o.gameUid},
      {"time", o.bookedTime},
      {"duration", o.duration},
      {"note", o.note},
      {"quantity", o.quantity},
      {"billingUnit", o.billingUnit},
      {"packageHours", o.packageHours},
      {"amount", market::yuan(o.amountCents)},
      {"refundableAmount", market::yuan(refundable)},
      {"refundAmount", market::yuan(refunded)},
      {"urgentCents", o.urgentCents},
      {"couponId", o.couponId ? http::Json(*o.couponId) : http::Json()},
      {"paidAt", optionalTime(o.paidMs)},
      {"paymentStatus", paymentStatus},
      {"requiredWorkers", o.requiredWorkers},
      {"participants", participants},
      {"worker", names.empty() ? "待分配" : names},
      {"participantTimes", participantTimes},
      {"status", o.status},
      {"progress", o.progress},
      {"history", history},
      {"serviceStarted", o.serviceStarted},
      {"resumeAfterAssignment", false},
      {"startAt", optionalTime(o.startedMs)},
      {"serviceEndedAt", optionalTime(o.endedMs)},
      {"requestProofs", filesOf(x, o.id, "request", std::nullopt)},
      {"progressProofs", filesOf(x, o.id, "progress", std::nullopt)},
      {"completion", completion},
      {"previousCompletions", previousCompletions},
      {"afterSale", afterSale},
      {"previousAfterSales", previousAfterSales},
      {"cancellation", cancellation},
      {"refundedAt", refund && refund->state == "succeeded" ? optionalTime(refund->completedMs) : http::Json()},
      {"refundReference", refund && refund->state == "succeeded" ? http::Json(refund->id) : http::Json()},
      {"warrantyOf", nullptr},
      {"warrantyOrderId", nullptr},
      {"orderRules", rulesJson(o.rules)},
      {"serviceTerms", o.serviceTerms},
      {"createdAt", isoTime(o.createdMs)},
      {"updatedAt", isoTime(o.updatedMs)},
      {"revision", o.revision},
  };
  // The player view ends here, without dispatch, income or request data.
  if (!workerView) return out;

  out["dispatchMode"] = o.dispatchMode;
  out["play"] = nullptr;
  out["publisherName"] = nullptr;
  out["contact"] = nullptr;
  out["feeBps"] = feeBps;
  if (o.reservation)
    out["teammateReservation"] = {{"status", o.reservation->status},
                                  {"invitationId", o.reservation->invitationId},
                                  {"teammateId", std::to_string(o.reservation->teammateId)},
                                  {"leaderName", o.reservation->leaderName},
                                  {"teammateName", o.reservation->teammateName},
                                  {"expiresAt", isoTime(o.reservation->expiresMs)}};
  else out["teammateReservation"] = nullptr;
  const Participant* self = o.participant(viewerId);
  // Only an accepted worker on a two-seat order that is still filling seats, and is waiting for
  // workers, may invite a teammate or open the seat to the pool.
  bool leader = self && self->status == "accepted" && o.requiredWorkers == 2 && o.acceptedCount() < 2 &&
                (o.status == "待接单" || o.status == "待打手确认");
  out["teammateActions"] = {{"canInvite", leader && o.participants.size() < 2},
                            {"canOpen", leader && o.reservation && o.reservation->status != "opened"}};
  // Income: what the ledger holds for this worker on this order; before acceptance an estimate.
  std::int64_t share = o.requiredWorkers == 2 ? 5000 : 10000;
  // A ledger kind with no entry for this viewer counts as 0.
  auto held = [&](std::string_view kind) {
    auto it = x.viewerLedger.find(std::string(kind));
    return it == x.viewerLedger.end() ? std::int64_t{0} : it->second;
  };
  std::int64_t settling = held(ledger::kWorkerSettling);
  std::int64_t frozen = held(ledger::kWorkerFrozen);
  // Deposit credits count as matured income alongside withdrawable funds.
  std::int64_t matured = held(ledger::kWorkerWithdrawable) + held(ledger::kWorkerDeposit);
  std::int64_t net = settling + frozen + matured;
  // The fee is taken from the whole amount first, then the worker's share is applied, with integer
  // division truncating at each step. For example, 10000 cents at 2000 bps gives 8000 after the
  // fee, and a 5000 share gives 4000.
  std::int64_t estimate = (o.amountCents - o.amountCents * feeBps / 10000) * share / 10000;
  // Frozen income wins over matured income, which wins over income still settling. "验收时核算" is
  // shown only when the ledger holds nothing for this viewer.
  const char* incomeStatus = frozen > 0 ? "售后冻结" : matured > 0 ? "已结算" : settling > 0 ? "结算期内" : "验收时核算";
  out["estimatedNetCents"] = estimate;
  // `netCents` is null unless the viewer's ledger sum is positive. The fee share uses the same
  // truncation, so 10000 at 2000 bps with a 5000 share gives 2000 × 5000 / 10000 = 1000.
  out["workerIncome"] = {{"netCents", net > 0 ? http::Json(net) : http::Json()},
                         {"feeCents", o.amountCents * feeBps / 10000 * share / 10000},
                         {"shareBps", share},
                         {"status", incomeStatus}};
  http::Json requests = http::Json::array();
  for (const auto& r : x.requests)
    requests.push_back({{"id", r.id},
                        {"type", r.type},
                        {"kind", r.kind},
                        {"worker", r.worker},
                        {"resolution", r.resolution ? http::Json(*r.resolution) : http::Json()},
                        {"minutes", r.minutes ? http::Json(*r.minutes) : http::Json()},
                        {"note", r.note},
                        {"reviewer", r.reviewer},
                        {"reply", r.reply}});
  out["requests"] = requests;
  out["priceProtectedStartAt"] = nullptr;
  return out;
}

}  // namespace orvex::orders
