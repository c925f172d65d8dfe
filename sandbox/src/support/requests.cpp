/*
 * Handles support requests that clients file and the support desk answers, all kept in
 * support_requests. file checks the kind against the caller's workspace, the single image proof
 * and, for appeals, the target, then inserts one row; a deduction appeal is first registered with
 * finance::Adjustments under the new request id. reply answers under a revision check, carries out
 * an appeal's decision in other areas on the same connection, and posts a workspace notice. The
 * filing route runs inside a Transaction, so the appeal side effects and the insert commit
 * together or roll back together. migrate also installs the discipline tables, whose appealable
 * query reads this table.
 */
#include "support/requests.h"

#include <algorithm>

#include "market/caller.h"
#include "orders/order_row.h"
#include "support/discipline.h"

namespace orvex::support {
namespace {

// Version 1 of the "support" area. target defaults to empty text for kinds without one, and
// revision starts at 1 and is raised by each reply.
const store::Migration kRequestMigrations[] = {
    {1, R"sql(
      CREATE TABLE support_requests (
        id          TEXT PRIMARY KEY,
        account_id  INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        workspace   TEXT NOT NULL CHECK (workspace IN ('user', 'worker')),
        name        TEXT NOT NULL,
        kind        TEXT NOT NULL,
        target      TEXT NOT NULL DEFAULT '',
        description TEXT NOT NULL,
        file_name   TEXT,
        file_mime   TEXT,
        file_bytes  BLOB,
        status      TEXT NOT NULL DEFAULT '待处理' CHECK (status IN ('待处理', '处理中', '已解决')),
        reply       TEXT NOT NULL DEFAULT '',
        assignee    TEXT NOT NULL DEFAULT '',
        revision    INTEGER NOT NULL DEFAULT 1,
        created_ms  INTEGER NOT NULL,
        updated_ms  INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX support_requests_by_account ON support_requests (account_id, created_ms);
    )sql"},
};

// A kind with workerOnly set is refused with 403 unless it is filed from the worker workspace.
struct Kind {
  std::string_view name;
  bool workerOnly;
};
// "客服工单" is opened by the support desk, never by a client.
const Kind kKinds[] = {{"会话举报", false}, {"资质审核", true}, {"评价申诉", true}, {"处罚申诉", true}, {"扣款申诉", true}};
// These names must match the kKinds entries exactly, since file compares the same kindName against
// both.
constexpr std::string_view kDeductionAppeal = "扣款申诉";
constexpr std::string_view kQualification = "资质审核";
constexpr std::string_view kReviewAppeal = "评价申诉";
constexpr std::string_view kPenaltyAppeal = "处罚申诉";

// Any existing request counts, whatever its status, so a dismissed appeal still blocks a second
// one on the same target.
bool alreadyAppealed(store::Connection& conn, store::AccountId accountId, std::string_view kind, std::string_view target) {
  auto st = conn.prepare("SELECT 1 FROM support_requests WHERE account_id = ? AND kind = ? AND target = ?");
  st.bind(1, accountId).bind(2, kind).bind(3, target);
  return st.step();
}

// requestOf reads these columns by position, so their order is fixed; the trailing space lets a
// WHERE clause be appended directly.
constexpr const char* kColumns =
    "SELECT id, kind, name, account_id, status, reply, assignee, description, file_name, target, revision, created_ms "
    "FROM support_requests ";

// Leaves out the file's MIME type and bytes, which only attachment serves. The account id goes out
// as decimal text, and a missing file name becomes JSON null.
http::Json requestOf(store::Statement& st) {
  return {{"id", st.text(0)},
          {"kind", st.text(1)},
          {"name", st.text(2)},
          {"actor", st.accountId(3).text()},
          {"status", st.text(4)},
          {"reply", st.text(5)},
          {"assignee", st.text(6)},
          {"description", st.text(7)},
          {"file_name", st.isNull(8) ? http::Json() : http::Json(st.text(8))},
          {"target", st.text(9)},
          {"revision", st.integer(10)},
          {"time", isoTime(st.integer(11))}};
}

}  // namespace

Requests::Requests(store::Database& db, Clock& clock, auth::Auth& auth, finance::Adjustments& adjustments,
                   workspace::Workspace& workspace)
    : db_(db), clock_(clock), auth_(auth), adjustments_(adjustments), workspace_(workspace) {}

void Requests::migrate() {
  db_.migrate("support", kRequestMigrations);
  migrateDiscipline(db_);
}

http::Json Requests::listFor(store::Connection& conn, store::AccountId accountId) {
  // Newest first; requests created in the same millisecond fall back to id order, descending.
  auto st = conn.prepare(std::string(kColumns) + "WHERE account_id = ? ORDER BY created_ms DESC, id DESC");
  st.bind(1, accountId);
  http::Json out = http::Json::array();
  while (st.step()) out.push_back(requestOf(st));
  return out;
}

http::Result<http::Json> Requests::file(store::Connection& conn, store::AccountId accountId, std::string_view name,
                                        std::string_view workspace, const http::Json& body, std::int64_t nowMs) {
  http::Fields f(body);
  std::string kindName = f.text("kind", {.label = "类型", .maxChars = 10});
  std::string target = f.optionalText("target", {.label = "对象", .minChars = 0, .maxChars = 120}).value_or("");
  std::string description = http::trimSpaces(f.text("description", {.label = "说明", .maxChars = 700}));
  if (!f.ok()) return f.failure();
  // The kind is looked up only after the text fields pass, so an unknown kind is reported on its
  // own.
  auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return k.name == kindName; });
  if (kind == std::end(kKinds)) return http::invalid({{"kind", "不支持的记录类型", "value"}});
  if (kind->workerOnly && workspace != "worker") return http::fail(403, "请在打手端提交该类记录");
  http::Json files = http::Json::array();
  // An absent or null file becomes an empty list, which readFiles accepts and leaves attached
  // empty.
  if (auto file = body.find("file"); file != body.end() && !file->is_null()) files.push_back(*file);
  // Proofs are images only, checked by their bytes.
  auto attached = orders::readFiles({{"files", files}}, 0, 1, false);
  // Every readFiles failure is reported as the same single file message.
  if (!attached.ok()) return http::invalid({{"file", "请选择 2 MB 以内的 PNG、JPG 或 WebP 图片", "value"}});
  if (kindName == kQualification && attached->empty())
    return http::invalid({{"file", "请添加至少一份凭证", "missing"}});
  // The checks run in order: a missing target, then an unknown target (404), then an existing
  // appeal (409). For a penalty, a revoked penalty or one booked not appealable gets the same 409
  // message.
  if (kindName == kReviewAppeal || kindName == kPenaltyAppeal) {
    if (target.empty()) return http::invalid({{"target", "请指定申诉对象", "missing"}});
    bool known = kindName == kReviewAppeal ? reviewedFor(conn, accountId, target) : ownsDiscipline(conn, accountId, target);
    if (!known) return http::fail(404, kindName == kReviewAppeal ? "没有这条评价" : "没有这条处罚记录");
    // One appeal per review or penalty.
    if (alreadyAppealed(conn, accountId, kindName, target) ||
        (kindName == kPenaltyAppeal && !disciplineAppealable(conn, accountId, target)))
      return http::fail(409, "该记录已提交过申诉，请等待处理结果");
  }

  // The id is made before the deduction appeal so Adjustments can record which request it belongs
  // to. If that appeal fails, nothing is inserted here, and the route's uncommitted transaction
  // rolls back whatever Adjustments wrote.
  std::string id = market::datedReference("RQ", nowMs, 6);
  if (kindName == kDeductionAppeal) {
    auto appealed = adjustments_.appeal(conn, accountId, target, id, description, nowMs);
    if (!appealed.ok()) return appealed.failure();
  }
  auto insert = conn.prepare(
      "INSERT INTO support_requests (id, account_id, workspace, name, kind, target, description, file_name, file_mime, "
      "file_bytes, created_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, id).bind(2, accountId).bind(3, workspace).bind(4, name).bind(5, kindName).bind(6, target).bind(7, description);
  // With no proof all three file columns stay NULL, which attachment reads as "no attachment".
  if (attached->empty()) {
    insert.bind(8, nullptr).bind(9, nullptr).bind(10, nullptr);
  } else {
    const auto& a = attached->front();
    insert.bind(8, a.name).bind(9, a.mime).bindBlob(10, a.bytes);
  }
  insert.bind(11, nowMs).bind(12, nowMs).run();
  return http::Json{{"id", id}};
}

// Without an owner any request's file is served; with one, a request belonging to another account
// answers 404.
http::Response Requests::attachment(store::Connection& conn, std::string_view id,
                                    std::optional<store::AccountId> owner) {
  auto st = conn.prepare("SELECT file_mime, file_bytes, account_id FROM support_requests WHERE id = ?");
  st.bind(1, id);
  // Someone else's record answers as if it did not exist: ids are not to be probed.
  if (!st.step() || (owner && st.accountId(2) != *owner)) return http::fail(404, "记录不存在");
  if (st.isNull(1)) return http::fail(404, "该记录没有附件");
  auto res = http::Response::bytes(st.blob(1), st.text(0));
  // The MIME type served is the one stored at filing, and nosniff keeps the browser from guessing
  // a different one.
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Cache-Control", "no-store");
  return res;
}

http::Json Requests::listAll(store::Connection& conn, std::optional<store::AccountId> accountId) {
  // ?1 appears twice, so one binding serves both: NULL lists every request, and an account id
  // limits the list to that account.
  auto st = conn.prepare(std::string(kColumns) + "WHERE (?1 IS NULL OR account_id = ?1) ORDER BY created_ms DESC, id DESC");
  if (accountId) st.bind(1, *accountId);
  else st.bind(1, nullptr);
  http::Json out = http::Json::array();
  while (st.step()) out.push_back(requestOf(st));
  return out;
}

// Opens a desk ticket with a fixed kind and no file, leaving target, status and revision at their
// defaults. It reads the row back through kColumns so the answer has the same shape as the lists.
http::Json Requests::openTicket(store::Connection& conn, store::AccountId accountId, std::string_view name,
                                std::string_view workspace, std::string_view description, std::int64_t nowMs) {
  std::string id = market::datedReference("RQ", nowMs, 6);
  conn.prepare("INSERT INTO support_requests (id, account_id, workspace, name, kind, description, created_ms, updated_ms) "
               "VALUES (?, ?, ?, ?, '客服工单', ?, ?, ?)")
      .bind(1, id).bind(2, accountId).bind(3, workspace).bind(4, name).bind(5, description).bind(6, nowMs).bind(7, nowMs)
      .run();
  auto st = conn.prepare(std::string(kColumns) + "WHERE id = ?");
  st.bind(1, id);
  st.step();
  return requestOf(st);
}

http::Result<http::Json> Requests::reply(store::Connection& conn, std::string_view id, const http::Json& body,
                                         std::int64_t nowMs) {
  http::Fields f(body);
  std::string reply = http::trimSpaces(f.text("reply", {.label = "回复", .maxChars = 500}));
  // An omitted status closes the request. An omitted revision skips only the client's check; the
  // UPDATE below still guards against changes made since the read.
  std::string status = f.optionalText("status", {.label = "状态", .maxChars = 10}).value_or("已解决");
  auto revision = f.optionalInteger("revision", "版本", 1, 1'000'000'000);
  if (!f.ok()) return f.failure();
  if (status != "处理中" && status != "已解决") return http::invalid({{"status", "状态须为 处理中 或 已解决", "value"}});

  std::string kind, target, current;
  std::int64_t rev = 0;
  store::AccountId account;
  std::string workspace;
  {
    auto st = conn.prepare("SELECT kind, target, status, revision, account_id, workspace FROM support_requests WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return http::fail(404, "记录不存在");
    kind = st.text(0);
    target = st.text(1);
    current = st.text(2);
    rev = st.integer(3);
    account = st.accountId(4);
    workspace = st.text(5);
  }
  if (revision && *revision != rev) return http::fail(409, "记录已更新，请刷新后重试");
  // A resolved request is final, whatever revision the client sends.
  if (current == "已解决") return http::fail(409, "该记录已处理完毕");
  // A deduction appeal is closed by its decision, in this same step.
  if (kind == kDeductionAppeal && status == "已解决") {
    http::Json decision = {{"decision", body.value("decision", "")}, {"reply", reply}};
    auto answered = adjustments_.answer(conn, target, decision, nowMs);
    if (!answered.ok()) return answered.failure();
  }
  // An upheld review appeal hides the review; an upheld penalty appeal revokes the penalty.
  if (kind == kReviewAppeal || kind == kPenaltyAppeal) {
    // An absent or null decision counts as not upheld, as does "dismiss": both close the appeal
    // with no further effect. Any other value, or a decision given while the status stays in
    // progress, is refused.
    auto decision = body.find("decision");
    bool uphold = false;
    if (decision != body.end() && !decision->is_null()) {
      if (!decision->is_string() || (*decision != "uphold" && *decision != "dismiss"))
        return http::invalid({{"decision", "decision 须为 uphold 或 dismiss", "value"}});
      if (status != "已解决") return http::invalid({{"decision", "办结时才能给出申诉结论", "value"}});
      uphold = *decision == "uphold";
    }
    // The review is hidden for the request's own account, not for an account taken from the body.
    if (uphold && kind == kReviewAppeal) hideReview(conn, account, target, id, nowMs);
    if (uphold && kind == kPenaltyAppeal) revokeDiscipline(conn, target, id, nowMs);
  }
  // The revision read above must still hold, or no row changes and the reply gets 409. The side
  // effects above have already run on this connection, so only an enclosing transaction undoes
  // them in that case.
  conn.prepare("UPDATE support_requests SET status = ?, reply = ?, assignee = '平台客服', updated_ms = ?, "
               "revision = revision + 1 WHERE id = ? AND revision = ?")
      .bind(1, status)
      .bind(2, reply)
      .bind(3, nowMs)
      .bind(4, id)
      .bind(5, rev)
      .run();
  if (conn.changes() != 1) return http::fail(409, "记录已更新，请刷新后重试");
  // The notice id carries the new revision: revision 3 becomes 4 and gives "request-<id>-4", so
  // each reply makes its own notice.
  workspace_.putNotice(conn, {"request-" + std::string(id) + "-" + std::to_string(rev + 1), account, workspace, "content",
                              "站内通知", "客服已回复：" + kind, reply, std::nullopt, nowMs});
  auto st = conn.prepare(std::string(kColumns) + "WHERE id = ?");
  st.bind(1, id);
  st.step();
  return requestOf(st);
}

void Requests::registerRoutes(http::Router& router) {
  router.get("/api/requests", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // A plain lease without a transaction: the list comes from a single query.
    auto conn = db_.lease();
    return http::Response::json(listFor(*conn, caller->accountId()));
  });

  router.post("/api/requests", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // BEGIN IMMEDIATE before validation. Any failure returns before commit, so Transaction's
    // destructor rolls back the work, including a deduction appeal already registered.
    auto tx = db_.begin();
    auto filed = file(tx.connection(), caller->accountId(), caller->name(), caller->workspace, req.json, clock_.nowMs());
    if (!filed.ok()) return filed.failure();
    tx.commit();
    return http::Response::json(*filed);
  });

  router.get("/api/requests/{id}/file", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    // The caller's own account is passed as owner, so other accounts' ids answer 404 as if they
    // did not exist.
    return attachment(*conn, req.param("id"), caller->accountId());
  });
}

}  // namespace orvex::support
