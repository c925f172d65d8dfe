/*
 * Stores and reviews worker applications. insert and listFor work per applicant. review() moves a
 * waiting application to approved or returned under a revision check, appends the decision to the
 * review history, grants the worker role and a resting worker record on approval, and posts a
 * notice to the applicant. The read route lists the caller's own applications, and
 * registerWriteRoutes adds the applicant's write routes.
 */
#include "applications/applications.h"

#include "clock/clock.h"
#include "market/caller.h"

namespace orvex::applications {
namespace {

// Passed to db_.migrate under the name applications, numbered 1 to 3. The revision column starts
// new rows at 1.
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
    // Every review decision, kept: the application shows only the latest.
    {2, R"sql(
      CREATE TABLE application_reviews (
        id             INTEGER PRIMARY KEY,
        application_id TEXT NOT NULL REFERENCES applications (id) ON DELETE CASCADE,
        decision       TEXT NOT NULL CHECK (decision IN ('approve', 'return')),
        status         TEXT NOT NULL,
        reason         TEXT NOT NULL,
        reviewer       TEXT NOT NULL,
        created_ms     INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX application_reviews_by_application ON application_reviews (application_id, created_ms);
    )sql"},
    // The one proof file of an application, and the applicant's withdrawals with their reason.
    {3, R"sql(
      CREATE TABLE application_proofs (
        application_id TEXT PRIMARY KEY REFERENCES applications (id) ON DELETE CASCADE,
        filename       TEXT NOT NULL,
        mime           TEXT NOT NULL,
        content        BLOB NOT NULL
      ) STRICT;
      CREATE TABLE application_withdrawals (
        id             INTEGER PRIMARY KEY,
        application_id TEXT NOT NULL REFERENCES applications (id) ON DELETE CASCADE,
        reason         TEXT NOT NULL,
        created_ms     INTEGER NOT NULL
      ) STRICT;
    )sql"},
};

}  // namespace

Applications::Applications(store::Database& db, Clock& clock, auth::Auth& auth, workers::Workers& workers,
                           workspace::Workspace& workspace)
    : db_(db), clock_(clock), auth_(auth), workers_(workers), workspace_(workspace) {}

void Applications::migrate() { db_.migrate("applications", kMigrations); }

// revision is not bound, so each new row starts at the column default of 1.
void Applications::insert(store::Connection& conn, const Application& a) {
  auto st = conn.prepare(
      "INSERT INTO applications (id, applicant_id, status, created_ms, review_note, review_ms, details) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  st.bind(1, a.id).bind(2, a.applicantId).bind(3, a.status).bind(4, a.createdMs).bind(5, a.reviewNote);
  // A missing review time is stored as SQL NULL, and listFor turns it into a JSON null reviewTime.
  if (a.reviewMs) st.bind(6, *a.reviewMs);
  else st.bind(6, nullptr);
  st.bind(7, a.details.dump()).run();
}

// Newest first. Rows with the same created_ms fall back to id descending, so the order is stable.
http::Json Applications::listFor(store::Connection& conn, store::AccountId accountId) {
  auto st = conn.prepare(
      "SELECT id, applicant_id, status, revision, created_ms, review_note, review_ms, details FROM applications "
      "WHERE applicant_id = ? ORDER BY created_ms DESC, id DESC");
  st.bind(1, accountId);
  http::Json out = http::Json::array();
  // details is parsed with an empty object as the fallback value.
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

http::Result<http::Json> Applications::review(store::Connection& conn, std::string_view id, std::string_view decision,
                                              const http::Json& body, std::int64_t nowMs) {
  // An unknown decision gets a 404 before the body is read.
  if (decision != "approve" && decision != "return") return http::fail(404, "未知操作：approve 或 return");
  http::Fields f(body);
  // revision is optional. Without it the explicit comparison below is skipped, but the UPDATE
  // still guards on the revision read from the row.
  auto revision = f.optionalInteger("revision", "版本", 1, 1'000'000'000);
  auto reason = f.optionalText("reason", {.label = "审核意见", .minChars = 0, .maxChars = 500}).value_or("");
  // A return needs a reason that is not only spaces. An approval may leave the reason empty.
  f.require(decision == "approve" || !http::trimSpaces(reason).empty(), "reason", "退回申请须填写原因");
  if (!f.ok()) return f.failure();

  std::int64_t current = 0;
  store::AccountId applicant;
  std::string status;
  {
    auto st = conn.prepare("SELECT applicant_id, status, revision FROM applications WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return http::fail(404, "入驻申请不存在");
    applicant = st.accountId(0);
    status = st.text(1);
    current = st.integer(2);
  }
  // For example, a client holding revision 2 while the row is at 3 gets this 409 before any status
  // check.
  if (revision && *revision != current) return http::fail(409, "申请已更新，请刷新后重新审核");
  if (status != "待审核") return http::fail(409, "仅待审核的申请可以审核，当前为「" + status + "」");
  auto account = auth_.findById(conn, applicant);
  if (!account) return http::fail(404, "申请人账号不存在");
  // Only approval is barred for admin accounts; returning their application is still allowed.
  if (decision == "approve" && account->role == "admin") return http::fail(409, "后台账号不能成为打手");

  const char* next = decision == "approve" ? kApproved : kReturned;
  // An approval with a blank reason records 审核通过 as its note. Otherwise the trimmed reason is
  // kept.
  std::string note = decision == "approve" && http::trimSpaces(reason).empty() ? "审核通过" : http::trimSpaces(reason);
  auto update = conn.prepare(
      "UPDATE applications SET status = ?, review_note = ?, review_ms = ?, revision = revision + 1 "
      "WHERE id = ? AND revision = ?");
  update.bind(1, next).bind(2, note).bind(3, nowMs).bind(4, id).bind(5, current).run();
  // Zero changed rows means another write moved the revision after the SELECT, so this review is
  // refused.
  if (conn.changes() != 1) return http::fail(409, "申请已更新，请刷新后重新审核");
  // Every decision is appended to the history with the fixed reviewer name 平台审核, and this log is
  // separate from the single note on the application.
  conn.prepare("INSERT INTO application_reviews (application_id, decision, status, reason, reviewer, created_ms) "
               "VALUES (?, ?, ?, ?, '平台审核', ?)")
      .bind(1, id)
      .bind(2, decision)
      .bind(3, next)
      .bind(4, note)
      .bind(5, nowMs)
      .run();
  if (decision == "approve") {
    // The role is granted only when the account does not already hold it.
    if (account->role != "worker") auth_.grantWorker(conn, applicant);
    // A record of their own, resting, until real-name and deposit are in order.
    workers_.setStatus(conn, applicant, "休息中");
  }
  // The notice id carries the new revision. For example, AP1 reviewed at revision 1 gives
  // application-AP1-2, so each decision gets its own notice.
  workspace_.putNotice(conn, {"application-" + std::string(id) + "-" + std::to_string(current + 1), applicant, "user",
                              "content", "站内通知", decision == "approve" ? "打手入驻申请已通过" : "打手入驻申请需补充资料",
                              decision == "approve" ? "你已获得打手身份，可切换到打手工作台完成实名认证与保证金。"
                                                    : "审核意见：" + note,
                              std::nullopt, nowMs});
  // Answers with the updated row as listFor renders it. The 404 after the loop is reached only if
  // that row is not found.
  for (auto& a : listFor(conn, applicant))
    if (a["id"] == id) return a;
  return http::fail(404, "入驻申请不存在");
}

void Applications::registerRoutes(http::Router& router) {
  router.get("/api/applications", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // Reads use a leased connection, without a transaction.
    auto conn = db_.lease();
    return http::Response::json(listFor(*conn, caller->accountId()));
  });
  registerWriteRoutes(router);
}

}  // namespace orvex::applications
