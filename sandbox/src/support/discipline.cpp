/*
 * Keeps the penalties booked against a worker and the reviews hidden after an upheld appeal, in
 * two tables created by the one migration of the "discipline" area. disciplineOf is the single
 * reader of penalties: it works out in SQL whether each one can still be appealed, and both
 * bookDiscipline and disciplineAppealable reuse its output instead of repeating that rule.
 * Revoking a penalty or hiding a review only writes marker columns or rows; the booked text stays,
 * and the shown result is swapped at read time. Every function runs on a connection the caller
 * passes in, so the caller decides the transaction.
 */
#include "support/discipline.h"

#include <cstdio>

#include "clock/clock.h"
#include "market/caller.h"

namespace orvex::support {
namespace {

// Version 1 of the "discipline" area: Database::migrate applies it once and records the version,
// so a schema change needs a new entry with a higher version, not an edit here. seq is the number
// bookDiscipline takes the MAX of, while id is the public text form; the hidden_reviews key lets a
// review be hidden at most once per worker.
const store::Migration kDisciplineMigrations[] = {
    {1, R"sql(
      CREATE TABLE worker_discipline (
        seq         INTEGER PRIMARY KEY,
        id          TEXT NOT NULL UNIQUE,
        account_id  INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        title       TEXT NOT NULL,
        result      TEXT NOT NULL,
        reason      TEXT NOT NULL,
        appealable  INTEGER NOT NULL DEFAULT 1,
        revoked_by  TEXT,
        revoked_ms  INTEGER,
        created_ms  INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX worker_discipline_by_account ON worker_discipline (account_id, created_ms);

      CREATE TABLE hidden_reviews (
        order_id    TEXT NOT NULL,
        worker_id   INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        request_id  TEXT NOT NULL,
        hidden_ms   INTEGER NOT NULL,
        PRIMARY KEY (order_id, worker_id)
      ) STRICT;
    )sql"},
};

// Shown instead of the stored result whenever revoked_ms is set; the result column itself is never
// overwritten.
constexpr const char* kRevokedResult = "已撤销（申诉成立）";

}  // namespace

void migrateDiscipline(store::Database& db) { db.migrate("discipline", kDisciplineMigrations); }

http::Json disciplineOf(store::Connection& conn, store::AccountId workerId) {
  // Appealable is read from the appeals themselves, so it cannot drift from them.
  auto st = conn.prepare(
      "SELECT d.id, d.title, d.result, d.reason, d.created_ms, d.revoked_ms IS NOT NULL, "
      "d.appealable AND d.revoked_ms IS NULL AND NOT EXISTS (SELECT 1 FROM support_requests r "
      "WHERE r.account_id = d.account_id AND r.kind = '处罚申诉' AND r.target = d.id) "
      "FROM worker_discipline d WHERE d.account_id = ? ORDER BY d.created_ms DESC, d.seq DESC");
  st.bind(1, workerId);
  http::Json out = http::Json::array();
  // Column 5 is the revoked flag and column 6 the derived appealable flag. An appeal of the
  // penalty-appeal kind in any status clears column 6, so a penalty booked appealable reads as not
  // appealable as soon as the worker files, before the desk answers. The SQL literal for that kind
  // must match kPenaltyAppeal in requests.cpp. Rows booked in the same millisecond list the later
  // seq first.
  while (st.step())
    out.push_back({{"id", st.text(0)},
                   {"title", st.text(1)},
                   {"result", st.integer(5) ? kRevokedResult : st.text(2)},
                   {"reason", st.text(3)},
                   {"at", isoTime(st.integer(4))},
                   {"appealable", st.integer(6) != 0}});
  return out;
}

http::Result<http::Json> bookDiscipline(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                        std::int64_t nowMs) {
  http::Fields f(body);
  std::string title = f.text("title", {.label = "处理事项", .maxChars = 60});
  std::string result = f.text("result", {.label = "结果", .maxChars = 60});
  std::string reason = f.text("reason", {.label = "处理依据", .maxChars = 300});
  bool appealable = f.boolean("appealable", true);
  if (!f.ok()) return f.failure();
  // The next seq is the table's highest plus one, or 1 when the table is empty; it runs only after
  // field validation, so a refused body writes nothing.
  auto next = conn.prepare("SELECT COALESCE(MAX(seq), 0) + 1 FROM worker_discipline");
  next.step();
  // "P" and digits: the form clients recognise as a penalty.
  std::string day = market::beijingDate(nowMs);
  std::erase(day, '-');
  char seq[16];
  // Zero-pads to five digits: seq 42 gives "00042", so the id reads "P" + the Beijing day without
  // dashes + "00042". seq counts over the whole table, so it does not restart each day, and past
  // 99999 it simply grows wider.
  std::snprintf(seq, sizeof seq, "%05lld", static_cast<long long>(next.integer(0)));
  std::string id = "P" + day + seq;
  conn.prepare("INSERT INTO worker_discipline (seq, id, account_id, title, result, reason, appealable, created_ms) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, next.integer(0)).bind(2, id).bind(3, workerId).bind(4, title).bind(5, result).bind(6, reason)
      .bind(7, appealable).bind(8, nowMs)
      .run();
  // Read back through disciplineOf so the answer carries the same derived result and appealable
  // fields as the list; the 500 answer comes only if the row just inserted is not found.
  for (auto& d : disciplineOf(conn, workerId))
    if (d["id"] == id) return d;
  return http::fail(500, "处罚记录未能读取");
}

// The id must belong to this worker, so another worker's penalty id answers the same as an unknown
// one.
bool ownsDiscipline(store::Connection& conn, store::AccountId workerId, std::string_view id) {
  auto st = conn.prepare("SELECT 1 FROM worker_discipline WHERE id = ? AND account_id = ?");
  st.bind(1, id).bind(2, workerId);
  return st.step();
}

// Unknown ids and other workers' ids give false, as do revoked penalties, ones booked not
// appealable, and ones already appealed.
bool disciplineAppealable(store::Connection& conn, store::AccountId workerId, std::string_view id) {
  for (const auto& d : disciplineOf(conn, workerId))
    if (d["id"] == id) return d["appealable"].get<bool>();
  return false;
}

// The revoked_ms IS NULL guard keeps the first revocation's request id and time, so a second call
// changes nothing. The row is matched by id alone, not by account.
void revokeDiscipline(store::Connection& conn, std::string_view id, std::string_view requestId, std::int64_t nowMs) {
  conn.prepare("UPDATE worker_discipline SET revoked_by = ?, revoked_ms = ? WHERE id = ? AND revoked_ms IS NULL")
      .bind(1, requestId).bind(2, nowMs).bind(3, id).run();
}

// True only when the order has a review and this worker is an accepted participant of that order.
bool reviewedFor(store::Connection& conn, store::AccountId workerId, std::string_view orderId) {
  auto st = conn.prepare("SELECT 1 FROM order_reviews r JOIN order_participants p ON p.order_id = r.order_id "
                         "AND p.status = 'accepted' WHERE r.order_id = ? AND p.worker_id = ?");
  st.bind(1, orderId).bind(2, workerId);
  return st.step();
}

void hideReview(store::Connection& conn, store::AccountId workerId, std::string_view orderId,
                std::string_view requestId, std::int64_t nowMs) {
  // DO NOTHING keeps the first hiding's request id and time, so hiding the same review again is a
  // no-op.
  conn.prepare("INSERT INTO hidden_reviews (order_id, worker_id, request_id, hidden_ms) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (order_id, worker_id) DO NOTHING")
      .bind(1, orderId).bind(2, workerId).bind(3, requestId).bind(4, nowMs).run();
}

void markHiddenReviews(store::Connection& conn, store::AccountId workerId, http::Json& reviews) {
  for (auto& r : reviews) {
    // Each iteration's statement is reset when st goes at the end of the loop body, so the cached
    // prepared statement is reused rather than made afresh. Every entry gets an explicit hidden
    // flag, false included.
    auto st = conn.prepare("SELECT 1 FROM hidden_reviews WHERE order_id = ? AND worker_id = ?");
    st.bind(1, r.value("order_id", "")).bind(2, workerId);
    bool hidden = st.step();
    r["hidden"] = hidden;
    if (hidden) r["appeal"] = "申诉成立，评价已隐藏";
  }
}

}  // namespace orvex::support
