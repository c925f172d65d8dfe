/*
 * Keeps the gift catalogue and the records of sent gifts in two tables and serves them as JSON.
 * putGift inserts or overwrites a catalogue entry. insertRecord copies the gift's current name,
 * kind, image and price into a new record, so a record's amounts are fixed when it is written.
 * answer lists the catalogue together with one side's records, and record fetches a single one.
 * Records are always read through kRecordColumns and recordOf, whose column positions must stay in
 * step, and migrate must run before any of these touch the tables.
 */
#include "gifts/gifts.h"

#include "clock/clock.h"
#include "market/caller.h"

namespace orvex::gifts {
namespace {

// gift_records has no foreign key to gifts, so a record stays readable whatever happens to its
// catalogue row; the CHECK makes the database reject a quantity outside 1 to 99.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE gifts (
        id          TEXT PRIMARY KEY,
        name        TEXT NOT NULL,
        kind        TEXT NOT NULL CHECK (kind IN ('candy', 'rose', 'sign', 'star', 'trophy', 'heart', 'crown', 'ship')),
        image       TEXT,
        price_cents INTEGER NOT NULL CHECK (price_cents >= 0),
        description TEXT NOT NULL DEFAULT '',
        sort        INTEGER NOT NULL DEFAULT 0,
        enabled     INTEGER NOT NULL DEFAULT 1
      ) STRICT;
      CREATE TABLE gift_records (
        id               TEXT PRIMARY KEY,
        sender_id        INTEGER NOT NULL REFERENCES accounts (id),
        sender_name      TEXT NOT NULL,
        recipient_id     INTEGER NOT NULL REFERENCES accounts (id),
        recipient_name   TEXT NOT NULL,
        gift_id          TEXT NOT NULL,
        gift_name        TEXT NOT NULL,
        kind             TEXT NOT NULL,
        image            TEXT,
        quantity         INTEGER NOT NULL CHECK (quantity BETWEEN 1 AND 99),
        unit_price_cents INTEGER NOT NULL,
        total_cents      INTEGER NOT NULL,
        status           TEXT NOT NULL,
        payment          TEXT NOT NULL,
        sandbox          INTEGER NOT NULL DEFAULT 0,
        message          TEXT NOT NULL DEFAULT '',
        created_ms       INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX gift_records_by_sender ON gift_records (sender_id, created_ms);
      CREATE INDEX gift_records_by_recipient ON gift_records (recipient_id, created_ms);
    )sql"},
};

// Ends in a space so callers can append a WHERE clause directly. The column order here is the
// index order recordOf reads, for example image at 4 and sandbox at 13.
constexpr const char* kRecordColumns =
    "SELECT id, gift_id, gift_name, kind, image, quantity, unit_price_cents, total_cents, sender_name, "
    "recipient_name, created_ms, status, payment, sandbox, message FROM gift_records ";

// Amounts are stored in cents and turned into yuan by market::yuan; created_ms goes out as ISO
// time.
http::Json recordOf(store::Statement& st) {
  http::Json r = {{"id", st.text(0)},
                  {"giftId", st.text(1)},
                  {"giftName", st.text(2)},
                  {"kind", st.text(3)},
                  {"quantity", st.integer(5)},
                  {"unitPrice", market::yuan(st.integer(6))},
                  {"total", market::yuan(st.integer(7))},
                  {"sender", st.text(8)},
                  {"recipient", st.text(9)},
                  {"time", isoTime(st.integer(10))},
                  {"status", st.text(11)},
                  {"payment", st.text(12)},
                  {"sandbox", st.integer(13) != 0},
                  {"message", st.text(14)}};
  // When there is no artwork, the "image" key is left out rather than set to null.
  if (!st.isNull(4)) r["image"] = st.text(4);
  return r;
}

}  // namespace

http::Result<http::Json> Gifts::record(store::Connection& conn, std::string_view id) {
  auto st = conn.prepare(std::string(kRecordColumns) + "WHERE id = ?");
  st.bind(1, id);
  // An unknown id gives a 404 instead of an empty object.
  if (!st.step()) return http::fail(404, "礼物记录不存在");
  return recordOf(st);
}

Gifts::Gifts(store::Database& db, auth::Auth& auth, bool sandbox) : db_(db), auth_(auth), sandbox_(sandbox) {}

void Gifts::migrate() { db_.migrate("gifts", kMigrations); }

// Upsert on id: a new id inserts, and an existing id has every catalogue column overwritten, so
// repeating the call with the same Gift changes nothing.
void Gifts::putGift(store::Connection& conn, const Gift& g) {
  conn.prepare("INSERT INTO gifts (id, name, kind, image, price_cents, description, sort, enabled) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name, "
               "kind = excluded.kind, image = excluded.image, price_cents = excluded.price_cents, "
               "description = excluded.description, sort = excluded.sort, enabled = excluded.enabled")
      .bind(1, g.id)
      .bind(2, g.name)
      .bind(3, g.kind)
      .bind(4, g.image)
      .bind(5, g.priceCents)
      .bind(6, g.description)
      .bind(7, g.sort)
      .bind(8, g.enabled)
      .run();
}

// INSERT ... SELECT takes the name, kind, image and unit price from the catalogue row, and the
// total is price_cents * quantity (600 cents × 3 = 1800). When no gift has that id, the SELECT
// yields no row, changes() is 0 and false is returned. The enabled flag is not checked here.
bool Gifts::insertRecord(store::Connection& conn, const Record& r) {
  auto st = conn.prepare(
      "INSERT INTO gift_records (id, sender_id, sender_name, recipient_id, recipient_name, gift_id, gift_name, kind, "
      "image, quantity, unit_price_cents, total_cents, status, payment, sandbox, message, created_ms) "
      "SELECT ?, ?, ?, ?, ?, id, name, kind, image, ?, price_cents, price_cents * ?, ?, ?, ?, ?, ? FROM gifts "
      "WHERE id = ?");
  st.bind(1, r.id).bind(2, r.senderId).bind(3, r.senderName).bind(4, r.recipientId).bind(5, r.recipientName);
  // Quantity is bound twice: parameter 6 is the stored column and parameter 7 is the multiplier
  // for the total.
  st.bind(6, r.quantity).bind(7, r.quantity).bind(8, r.status).bind(9, r.payment).bind(10, r.sandbox);
  // Parameter 13 is the gift id in the WHERE clause, not a column value.
  st.bind(11, r.message).bind(12, r.createdMs).bind(13, r.giftId);
  st.run();
  return conn.changes() == 1;
}

http::Json Gifts::answer(store::Connection& conn, store::AccountId accountId, std::string_view workspace) {
  http::Json gifts = http::Json::array();
  {
    // Disabled gifts are listed too, carrying their enabled flag.
    auto st = conn.prepare(
        "SELECT id, name, kind, image, price_cents, description, sort, enabled FROM gifts ORDER BY sort, id");
    while (st.step()) {
      http::Json g = {{"id", st.text(0)},          {"name", st.text(1)},
                      {"kind", st.text(2)},        {"price", market::yuan(st.integer(4))},
                      {"description", st.text(5)}, {"sort", st.integer(6)},
                      {"enabled", st.integer(7) != 0}};
      if (!st.isNull(3)) g["image"] = st.text(3);
      gifts.push_back(std::move(g));
    }
  }
  // The player sees what they sent, the worker what they received.
  std::string who = workspace == "worker" ? "recipient_id" : "sender_id";
  // who is one of two fixed column names, so only those names are spliced into the SQL. Records
  // still '待支付' are left out, newest first, with id ordering ties on created_ms.
  auto st = conn.prepare(std::string(kRecordColumns) + "WHERE " + who +
      " = ? AND status <> '待支付' ORDER BY created_ms DESC, id DESC");
  st.bind(1, accountId);
  http::Json records = http::Json::array();
  while (st.step()) records.push_back(recordOf(st));
  if (workspace == "worker") {
    // Without a callback from setIncomeRows, the worker gets an empty income array.
    http::Json income = incomeRows_ ? incomeRows_(conn, accountId) : http::Json::array();
    return {{"gifts", gifts}, {"records", records}, {"giftIncome", std::move(income)}};
  }
  // Only the player's answer carries the constructor's sandbox flag.
  return {{"gifts", gifts}, {"records", records}, {"sandboxPayment", sandbox_}};
}

void Gifts::registerRoutes(http::Router& router) {
  router.get("/api/gifts", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    return http::Response::json(answer(*conn, caller->accountId(), caller->workspace));
  });
}

void Gifts::registerDevRoutes(http::Router& router) {
  // {"priceCents": 600} and/or {"enabled": false}; records keep the price they were sent at.
  router.put("/api/dev/gifts/{id}", [this](http::Request& req) {
    // priceCents is optional (0 to 10,000,000 cents), but enabled defaults to true, so a
    // price-only edit also lists the gift again.
    http::Fields f(req.json);
    auto price = f.optionalInteger("priceCents", "礼物价格", 0, 10'000'000);
    bool enabled = f.boolean("enabled", true);
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    // A NULL price keeps the current one through COALESCE, so {"enabled": false} only unlists the
    // gift.
    auto st = tx.connection().prepare(
        "UPDATE gifts SET price_cents = COALESCE(?, price_cents), enabled = ? WHERE id = ?");
    if (price) st.bind(1, *price);
    else st.bind(1, nullptr);
    st.bind(2, enabled).bind(3, req.param("id")).run();
    // An unknown id updates no row and returns 404 before the commit.
    if (tx.connection().changes() != 1) return http::fail(404, "礼物不存在");
    tx.commit();
    return http::Response::json({{"id", req.param("id")}, {"enabled", enabled}});
  });
}

}  // namespace orvex::gifts
