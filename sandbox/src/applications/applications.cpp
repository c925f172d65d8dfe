#include "applications/applications.h"

#include "clock/clock.h"
#include "market/caller.h"

namespace orvex::applications {
namespace {

const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE applications (
        id           TEXT PRIMARY KEY,
        applicant_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        status       TEXT NOT NULL,
        revision     INTEGER NOT NULL DEFAULT 1,
        created_ms   INTEGER NOT NULL,
        review_note  TEXT NOT NULL DEFAULT '',
        review_ms    INTEGER,
        details      TEXT NOT NULL DEFAULT '{}'
      ) STRICT;
      CREATE INDEX applications_by_applicant ON applications (applicant_id, created_ms);
    )sql"},
};

}  // namespace

Applications::Applications(store::Database& db, auth::Auth& auth) : db_(db), auth_(auth) {}

void Applications::migrate() { db_.migrate("applications", kMigrations); }

void Applications::insert(store::Connection& conn, const Application& a) {
  auto st = conn.prepare(
      "INSERT INTO applications (id, applicant_id, status, created_ms, review_note, review_ms, details) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, a.id).bind(2, a.applicantId).bind(3, a.status).bind(4, a.createdMs).bind(5, a.reviewNote);
  if (a.reviewMs) st.bind(6, *a.reviewMs);
  else st.bind(6, nullptr);
  st.bind(7, a.details.dump()).run();
}

http::Json Applications::listFor(store::Connection& conn, store::AccountId accountId) {
  auto st = conn.prepare(
      "SELECT id, applicant_id, status, revision, created_ms, review_note, review_ms, details FROM applications "
      "WHERE applicant_id = ? ORDER BY created_ms DESC, id DESC");
  st.bind(1, accountId);
  http::Json out = http::Json::array();
  while (st.step())
    out.push_back({{"id", st.text(0)},
                   {"applicantId", st.accountId(1).text()},
                   {"status", st.text(2)},
                   {"revision", st.integer(3)},
                   {"time", isoTime(st.integer(4))},
                   {"reviewNote", st.text(5)},
                   {"reviewTime", st.isNull(6) ? http::Json() : http::Json(isoTime(st.integer(6)))},
                   {"details", market::parseColumn(st.text(7), http::Json::object())}});
  return out;
}

void Applications::registerRoutes(http::Router& router) {
  router.get("/api/applications", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    return http::Response::json(listFor(*conn, caller->accountId()));
  });
}

}  // namespace orvex::applications
