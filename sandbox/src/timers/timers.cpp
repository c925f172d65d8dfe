/*
 * Keeps timed events as rows of due_events, at most one per (kind, subject), and runs them by kind
 * through the handlers registered with on. schedule upserts a due time, cancel deletes it and
 * dueAt reads it. sweep repeatedly takes the earliest due row, deletes it and calls its kind's
 * handler on the same connection. sweepIfDue first checks on a leased connection and only then
 * opens a write transaction of its own to sweep.
 */
#include "timers/timers.h"

namespace orvex::timers {
namespace {

const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE due_events (
        id      INTEGER PRIMARY KEY,
        kind    TEXT NOT NULL,
        subject TEXT NOT NULL,
        due_ms  INTEGER NOT NULL,
        UNIQUE (kind, subject)
      ) STRICT;
      CREATE INDEX due_events_by_time ON due_events (due_ms, id);
    )sql"},
};

}  // namespace

Timers::Timers(store::Database& db) : db_(db) {}

void Timers::migrate() { db_.migrate("timers", kMigrations); }

void Timers::schedule(store::Connection& conn, std::string_view kind, std::string_view subject, std::int64_t dueMs) {
  // The conflict clause keeps (kind, subject) unique: scheduling a pair that already exists moves
  // its due_ms instead of adding a second row.
  conn.prepare("INSERT INTO due_events (kind, subject, due_ms) VALUES (?, ?, ?) "
               "ON CONFLICT (kind, subject) DO UPDATE SET due_ms = excluded.due_ms")
      .bind(1, kind)
      .bind(2, subject)
      .bind(3, dueMs)
      .run();
}

void Timers::cancel(store::Connection& conn, std::string_view kind, std::string_view subject) {
  conn.prepare("DELETE FROM due_events WHERE kind = ? AND subject = ?").bind(1, kind).bind(2, subject).run();
}

std::optional<std::int64_t> Timers::dueAt(store::Connection& conn, std::string_view kind, std::string_view subject) {
  auto st = conn.prepare("SELECT due_ms FROM due_events WHERE kind = ? AND subject = ?");
  st.bind(1, kind).bind(2, subject);
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

bool Timers::anyDue(store::Connection& conn, std::int64_t nowMs) {
  auto st = conn.prepare("SELECT 1 FROM due_events WHERE due_ms <= ? LIMIT 1");
  st.bind(1, nowMs);
  return st.step();
}

int Timers::sweep(store::Connection& conn, std::int64_t nowMs) {
  int ran = 0;
  // Re-queries after every event, so a row a handler adds or moves to a time at or before nowMs
  // runs in the same sweep; rows with equal due_ms run in id order.
  for (;;) {
    Due due;
    {
      auto st = conn.prepare("SELECT id, kind, subject, due_ms FROM due_events WHERE due_ms <= ? "
                             "ORDER BY due_ms, id LIMIT 1");
      st.bind(1, nowMs);
      if (!st.step()) return ran;
      due = {st.integer(0), st.text(1), st.text(2), st.integer(3)};
    }
    // Removed first: a handler that schedules the same (kind, subject) again keeps its new row.
    conn.prepare("DELETE FROM due_events WHERE id = ?").bind(1, due.id).run();
    // A row whose kind has no handler is still deleted and still counted in ran.
    if (auto h = handlers_.find(due.kind); h != handlers_.end()) h->second(conn, due, nowMs);
    ++ran;
  }
}

void Timers::sweepIfDue(std::int64_t nowMs) {
  {
    auto conn = db_.lease();
    // When the leased connection reports a nonzero depth, the check is skipped and a transaction
    // opens regardless.
    if (conn->depth == 0 && !anyDue(*conn, nowMs)) return;
  }
  auto tx = db_.begin();
  sweep(tx.connection(), nowMs);
  tx.commit();
}

}  // namespace orvex::timers
