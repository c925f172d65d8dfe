/*
 * Handles a worker's real-name verification as a row in realname_attempts that moves from a
 * waiting status to a final one. start validates and masks the filing, inserts the attempt and
 * schedules an expiry timer. A phone opens the scan-token page and posts pass or fail. Depending
 * on the single realname_provider row, the result either settles at once or is held in 'unknown'
 * until the worker's refresh settles it. settle is the only path to verified, failed or expired:
 * it cancels the timer, may mark the worker verified and posts a notice. A revision counter rises
 * with every status change, and a SQL trigger refuses to change a status once it is final.
 */
#include "realname/realname.h"

#include <algorithm>

#include "http/html.h"
#include "clock/clock.h"
#include "http/write_once.h"
#include "market/caller.h"

namespace orvex::realname {
namespace {

// Version 2 rebuilds the table to widen the status CHECK, copies the old rows (they get an empty
// scan_token) and recreates the trigger for the three waiting statuses. Its partial unique index
// allows at most one waiting attempt per account, and scan tokens are unique only when non-empty.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE realname_attempts (
        id          TEXT PRIMARY KEY,
        account_id  INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        request_id  TEXT NOT NULL,
        masked_name TEXT NOT NULL,
        masked_id   TEXT NOT NULL,
        status      TEXT NOT NULL CHECK (status IN ('pending', 'verified', 'failed', 'expired')),
        message     TEXT NOT NULL DEFAULT '',
        revision    INTEGER NOT NULL DEFAULT 1,
        created_ms  INTEGER NOT NULL,
        expires_ms  INTEGER NOT NULL,
        decided_ms  INTEGER,
        UNIQUE (account_id, request_id)
      ) STRICT;
      CREATE UNIQUE INDEX realname_attempts_one_pending ON realname_attempts (account_id) WHERE status = 'pending';
      CREATE TRIGGER realname_attempts_final BEFORE UPDATE OF status ON realname_attempts
        WHEN OLD.status <> 'pending' BEGIN SELECT RAISE(ABORT, 'realname: a decided attempt stays decided'); END;
    )sql"},
    // Every waiting status, restarts, the provider's QR address and a held result.
    {2, R"sql(
      CREATE TABLE realname_attempts_v2 (
        id              TEXT PRIMARY KEY,
        account_id      INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        request_id      TEXT NOT NULL,
        masked_name     TEXT NOT NULL,
        masked_id       TEXT NOT NULL,
        status          TEXT NOT NULL CHECK (status IN ('initializing', 'pending', 'unknown', 'verified', 'failed',
                                                        'expired', 'ended')),
        message         TEXT NOT NULL DEFAULT '',
        revision        INTEGER NOT NULL DEFAULT 1,
        created_ms      INTEGER NOT NULL,
        expires_ms      INTEGER NOT NULL,
        decided_ms      INTEGER,
        scan_token      TEXT NOT NULL DEFAULT '',
        provider_result TEXT NOT NULL DEFAULT '' CHECK (provider_result IN ('', 'pass', 'fail')),
        UNIQUE (account_id, request_id)
      ) STRICT;
      INSERT INTO realname_attempts_v2 (id, account_id, request_id, masked_name, masked_id, status, message, revision,
                                        created_ms, expires_ms, decided_ms)
        SELECT id, account_id, request_id, masked_name, masked_id, status, message, revision, created_ms, expires_ms,
               decided_ms FROM realname_attempts;
      DROP TABLE realname_attempts;
      ALTER TABLE realname_attempts_v2 RENAME TO realname_attempts;
      CREATE UNIQUE INDEX realname_attempts_one_waiting ON realname_attempts (account_id)
        WHERE status IN ('initializing', 'pending', 'unknown');
      CREATE UNIQUE INDEX realname_attempts_by_token ON realname_attempts (scan_token) WHERE scan_token <> '';
      CREATE INDEX realname_attempts_by_worker ON realname_attempts (account_id, created_ms);
      CREATE TRIGGER realname_attempts_final BEFORE UPDATE OF status ON realname_attempts
        WHEN OLD.status NOT IN ('initializing', 'pending', 'unknown')
        BEGIN SELECT RAISE(ABORT, 'realname: a decided attempt stays decided'); END;
      CREATE TABLE realname_provider (
        id          INTEGER PRIMARY KEY CHECK (id = 1),
        configured  INTEGER NOT NULL DEFAULT 1,
        slow_start  INTEGER NOT NULL DEFAULT 0,
        slow_result INTEGER NOT NULL DEFAULT 0
      ) STRICT;
    )sql"},
};

// Both expires_ms and the expiry timer's due time come from this lifetime, so the two always
// agree.
constexpr std::int64_t kAttemptLifetimeMs = 30 * 60 * 1000;
// Returned as retryAfter for waiting attempts in stateOf, telling the form how often to poll.
constexpr int kRetryAfterSeconds = 5;
constexpr const char* kExpiryTimer = "realname_expiry";
constexpr const char* kPendingMessage = "请用手机支付宝完成验证，当前窗口会自动更新。";
constexpr const char* kInitializingMessage = "正在向支付宝申请认证二维码。";
constexpr const char* kUnknownMessage = "已完成人脸验证，正在向支付宝确认认证结果。";
constexpr const char* kNotConfigured = "认证服务暂未配置完成，请联系平台管理员。";

// attemptRow reads these columns by position, so the two must change together. The trailing space
// lets callers append a WHERE clause directly.
constexpr const char* kColumns =
    "SELECT id, account_id, masked_name, masked_id, status, message, revision, created_ms, expires_ms, decided_ms, "
    "scan_token, provider_result, request_id FROM realname_attempts ";

struct Attempt {
  std::string id;
  store::AccountId worker;
  std::string maskedName, maskedId, status, message;
  std::int64_t revision = 0, createdMs = 0, expiresMs = 0;
  std::optional<std::int64_t> decidedMs;
  std::string scanToken, providerResult, requestId;
};

// Only decided_ms can be NULL. It stays unset while an attempt is waiting.
Attempt attemptRow(store::Statement& st) {
  Attempt a;
  a.id = st.text(0);
  a.worker = st.accountId(1);
  a.maskedName = st.text(2);
  a.maskedId = st.text(3);
  a.status = st.text(4);
  a.message = st.text(5);
  a.revision = st.integer(6);
  a.createdMs = st.integer(7);
  a.expiresMs = st.integer(8);
  if (!st.isNull(9)) a.decidedMs = st.integer(9);
  a.scanToken = st.text(10);
  a.providerResult = st.text(11);
  a.requestId = st.text(12);
  return a;
}

std::optional<Attempt> findAttempt(store::Connection& conn, std::string_view id) {
  auto st = conn.prepare(std::string(kColumns) + "WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return attemptRow(st);
}

// UTF-8 code points, so a name is masked by characters rather than bytes.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). A two-character Chinese
  // name of six bytes gives 2.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// `body` is inserted as raw HTML, so callers must escape anything taken from the database.
http::Response page(int status, const std::string& body) {
  auto r = http::Response::bytes(
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>支付宝身份验证（测试）</title>"
      "</head><body style=\"font-family:sans-serif;max-width:28rem;margin:2rem auto;line-height:1.6\">"
      "<main><h1>支付宝身份验证（测试）</h1>" +
          body + "</main></body></html>",
      "text/html; charset=utf-8");
  r.status = status;
  // No script and nothing loaded; the face-check buttons post back to this page's own origin.
  r.headers.push_back({"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"});
  return r;
}

// Any other status, including 'pending' and 'initializing', shows the waiting text.
const char* statusText(std::string_view status) {
  if (status == "verified") return "认证已通过";
  if (status == "failed") return "认证未通过";
  if (status == "expired") return "认证已过期";
  if (status == "ended") return "本次认证已结束";
  if (status == "unknown") return "已完成人脸验证，等待确认结果";
  return "等待人脸验证";
}

}  // namespace

// Returns an empty string when the number passes. Otherwise it returns the first problem found:
// length, then characters, then check character. Only an uppercase X is accepted in the last
// place, which is why start uppercases its input first.
std::string idNumberProblem(std::string_view id) {
  if (id.size() != 18) return "身份证号码须为18位";
  for (size_t i = 0; i < 17; ++i)
    if (id[i] < '0' || id[i] > '9') return "身份证号码前17位须为数字，最后一位为数字或X";
  if (!(id[17] >= '0' && id[17] <= '9') && id[17] != 'X') return "身份证号码前17位须为数字，最后一位为数字或X";
  static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static const char kCheck[11] = {'1', '0', 'X', '9', '8', '7', '6', '5', '4', '3', '2'};
  // The weighted sum of the first 17 digits, taken modulo 11, picks the expected last character
  // from kCheck.
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) sum += (id[i] - '0') * kWeights[i];
  if (id[17] != kCheck[sum % 11]) return "身份证号码校验位不正确（按 GB 11643 校验），请核对后重新填写";
  return "";
}

bool validIdNumber(std::string_view id) { return idNumberProblem(id).empty(); }

// These are the same three statuses that the migration's unique index and trigger treat as still
// open.
bool isWaiting(std::string_view status) {
  return status == "initializing" || status == "pending" || status == "unknown";
}

std::string maskIdNumber(std::string_view id) {
  // Below 8 characters, keeping 3 and 4 would show the whole number: a 7-character id would get
  // zero stars. For an 18-character id the result is 3 digits, 11 stars and 4 characters.
  if (id.size() < 8) return std::string(id.size(), '*');
  return std::string(id.substr(0, 3)) + std::string(id.size() - 7, '*') + std::string(id.substr(id.size() - 4));
}

// Keeps every byte of the first character and then writes one star per remaining code point, so a
// three-character name becomes its first character plus "**".
std::string maskName(std::string_view name) {
  if (name.empty()) return "";
  size_t first = 1;
  while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80) ++first;
  return std::string(name.substr(0, first)) + std::string(codePoints(name) - 1, '*');
}

Realname::Realname(store::Database& db, timers::Timers& timers, workers::Workers& workers,
                   workspace::Workspace& workspace)
    : db_(db), timers_(timers), workers_(workers), workspace_(workspace) {
  // When the timer fires, a waiting attempt is settled as expired. An attempt that was already
  // decided or ended is left alone, and the result of settle is discarded.
  timers_.on(kExpiryTimer, [this](store::Connection& conn, const timers::Due& due, std::int64_t now) {
    auto a = findAttempt(conn, due.subject);
    if (a && isWaiting(a->status)) settle(conn, a->id, "expire", "", now);
  });
}

void Realname::migrate() { db_.migrate("realname", kMigrations); }

void Realname::setScanOrigin(std::string origin) {
  // The origin is read while requests are answered, so reads and writes both take the mutex.
  std::lock_guard lock(originMutex_);
  scanOrigin_ = std::move(origin);
}

std::string Realname::scanOrigin() const {
  std::lock_guard lock(originMutex_);
  return scanOrigin_;
}

ProviderSettings Realname::provider(store::Connection& conn) {
  auto st = conn.prepare("SELECT configured, slow_start, slow_result FROM realname_provider WHERE id = 1");
  // With no provider row, a default-constructed ProviderSettings is returned.
  if (!st.step()) return {};
  return {st.integer(0) != 0, st.integer(1) != 0, st.integer(2) != 0};
}

http::Result<http::Json> Realname::setProvider(store::Connection& conn, const http::Json& body) {
  http::Fields f(body);
  auto p = provider(conn);
  // Each flag missing from the body keeps its current value. The upsert below then writes the
  // single id = 1 row.
  p.configured = f.boolean("configured", p.configured);
  p.slowStart = f.boolean("slowStart", p.slowStart);
  p.slowResult = f.boolean("slowResult", p.slowResult);
  if (!f.ok()) return f.failure();
  conn.prepare("INSERT INTO realname_provider (id, configured, slow_start, slow_result) VALUES (1, ?, ?, ?) "
               "ON CONFLICT (id) DO UPDATE SET configured = excluded.configured, slow_start = excluded.slow_start, "
               "slow_result = excluded.slow_result")
      .bind(1, p.configured)
      .bind(2, p.slowStart)
      .bind(3, p.slowResult)
      .run();
  return http::Json{{"configured", p.configured}, {"slowStart", p.slowStart}, {"slowResult", p.slowResult}};
}

// scanUrl stays null until a token exists, for example while the attempt is 'initializing'.
// verifiedAt is filled only for verified attempts.
static http::Json attemptJson(const Attempt& a, const std::string& scanOrigin) {
  return {{"attemptId", a.id},
          {"workerId", a.worker.text()},
          {"maskedName", a.maskedName},
          {"maskedId", a.maskedId},
          {"status", a.status},
          {"message", a.message},
          {"revision", a.revision},
          {"createdAt", isoTime(a.createdMs)},
          {"expiresAt", isoTime(a.expiresMs)},
          {"verifiedAt", a.status == "verified" && a.decidedMs ? http::Json(isoTime(*a.decidedMs)) : http::Json()},
          {"scanUrl", a.scanToken.empty() ? http::Json() : http::Json(scanOrigin + "/realname/scan/" + a.scanToken)}};
}

http::Result<http::Json> Realname::start(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                         std::int64_t nowMs) {
  http::Fields f(body);
  std::string name = http::trimSpaces(f.text("realName", {.label = "真实姓名", .maxChars = 40}));
  std::string raw = f.text("idNumber", {.label = "身份证号码", .maxChars = 40});
  // Consent must be given. requestId must be a string that passes validRequestId, and it becomes
  // the key that makes repeated submissions return the same attempt.
  bool consent = f.boolean("consent", false);
  auto requestId = body.find("requestId");
  f.require(requestId != body.end() && requestId->is_string() && http::validRequestId(requestId->get<std::string>()),
            "requestId", "请求编号 requestId 格式不正确");
  f.require(consent, "consent", "请先确认使用本人身份提交认证");
  if (!f.ok()) return f.failure();
  // The form drops spaces and upper-cases as the worker types; a caller that did not is read the same way.
  std::string id;
  for (char c : raw)
    if (c != ' ') id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The length and check-character tests run on the normalized number, after spaces are removed
  // and letters uppercased.
  if (auto problem = idNumberProblem(id); !problem.empty()) return http::invalid({{"idNumber", problem, "value"}});
  std::string rid = requestId->get<std::string>();
  std::string maskedName = maskName(name), maskedId = maskIdNumber(id);
  {
    // A repeated requestId returns the stored attempt in whatever status it now has. This check
    // runs before the verified and waiting checks, so a retry of a successful start is answered
    // rather than refused.
    auto st = conn.prepare(std::string(kColumns) + "WHERE account_id = ? AND request_id = ?");
    st.bind(1, workerId).bind(2, rid);
    if (st.step()) {
      auto a = attemptRow(st);
      // The same filling repeated; the masked forms are all that is kept to compare it by.
      if (a.maskedName != maskedName || a.maskedId != maskedId)
        return http::fail(409, "该请求编号已用于另一份认证资料，请重新填写认证。");
      return attemptJson(a, scanOrigin());
    }
  }
  {
    // A worker whose profile is already marked verified cannot file again.
    auto st = conn.prepare("SELECT realname_verified FROM worker_profiles WHERE account_id = ?");
    st.bind(1, workerId);
    if (st.step() && st.integer(0) != 0) return http::fail(409, "实名认证已通过，无需重复提交");
  }
  auto settings = provider(conn);
  if (!settings.configured) return http::fail(409, kNotConfigured);
  {
    // This check gives a readable refusal. The unique index on waiting attempts would also reject
    // the insert.
    auto st = conn.prepare(
        "SELECT 1 FROM realname_attempts WHERE account_id = ? AND status IN ('initializing', 'pending', 'unknown')");
    st.bind(1, workerId);
    if (st.step()) return http::fail(409, "已有进行中的实名认证，请先完成或重新填写认证");
  }
  std::string attemptId = market::datedReference("RN", nowMs, 6);
  // With slowStart set, the attempt starts as 'initializing' with no token, so there is no scan
  // URL until refresh assigns one.
  std::string token = settings.slowStart ? "" : market::randomHex(16);
  conn.prepare("INSERT INTO realname_attempts (id, account_id, request_id, masked_name, masked_id, status, message, "
               "created_ms, expires_ms, scan_token) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, attemptId)
      .bind(2, workerId)
      .bind(3, rid)
      .bind(4, maskedName)
      .bind(5, maskedId)
      .bind(6, settings.slowStart ? "initializing" : "pending")
      .bind(7, settings.slowStart ? kInitializingMessage : kPendingMessage)
      .bind(8, nowMs)
      .bind(9, nowMs + kAttemptLifetimeMs)
      .bind(10, token)
      .run();
  // The timer is scheduled on the same connection as the insert and falls due exactly at
  // expires_ms.
  timers_.schedule(conn, kExpiryTimer, attemptId, nowMs + kAttemptLifetimeMs);
  return attemptJson(*findAttempt(conn, attemptId), scanOrigin());
}

http::Result<http::Json> Realname::restart(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                           std::int64_t nowMs) {
  http::Fields f(body);
  std::string attemptId = f.text("attemptId", {.label = "认证记录", .maxChars = 64});
  // Consent must be the literal JSON true. A truthy string or a number is refused.
  f.require(body.contains("consent") && body["consent"] == true, "consent", "请先确认使用本人身份提交认证");
  if (!f.ok()) return f.failure();
  auto a = findAttempt(conn, attemptId);
  if (!a || a->worker != workerId) return http::fail(404, "认证记录不存在");
  if (a->status == "verified") return http::fail(409, "实名认证已通过，无需重新填写");
  // Ending an attempt that already ended (a repeated restart) changes nothing.
  if (!isWaiting(a->status)) return attemptJson(*a, scanOrigin());
  conn.prepare("UPDATE realname_attempts SET status = 'ended', message = '本次认证已结束，可重新填写认证资料。', "
               "decided_ms = ?, revision = revision + 1 WHERE id = ?")
      .bind(1, nowMs)
      .bind(2, a->id)
      .run();
  // Without cancelling the timer, it would later find an ended attempt. The timer handler would
  // ignore it, but cancelling keeps the timer table clean.
  timers_.cancel(conn, kExpiryTimer, a->id);
  return attemptJson(*findAttempt(conn, a->id), scanOrigin());
}

// The worker's poll drives both slow provider paths. An 'initializing' attempt becomes 'pending'
// with a fresh token, and an 'unknown' attempt that holds a provider result is settled with it.
// Every other status is returned as it stands.
http::Result<http::Json> Realname::refresh(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                           std::int64_t nowMs) {
  http::Fields f(body);
  std::string attemptId = f.text("attemptId", {.label = "认证记录", .maxChars = 64});
  if (!f.ok()) return f.failure();
  auto a = findAttempt(conn, attemptId);
  if (!a || a->worker != workerId) return http::fail(404, "认证记录不存在");
  if (a->status == "initializing") {
    conn.prepare("UPDATE realname_attempts SET status = 'pending', message = ?, scan_token = ?, "
                 "revision = revision + 1 WHERE id = ?")
        .bind(1, kPendingMessage)
        .bind(2, market::randomHex(16))
        .bind(3, a->id)
        .run();
  } else if (a->status == "unknown" && !a->providerResult.empty()) {
    auto settled = settle(conn, a->id, a->providerResult, "", nowMs);
    if (!settled.ok()) return settled.failure();
  }
  return attemptJson(*findAttempt(conn, a->id), scanOrigin());
}

// Used by the expiry timer, the phone's result post, refresh and decide. "await" is not in the
// table here, so it gets a 404; only decide handles it.
http::Result<http::Json> Realname::settle(store::Connection& conn, std::string_view attemptId,
                                          std::string_view decision, std::string_view message, std::int64_t nowMs) {
  static const struct {
    std::string_view decision;
    const char* status;
    const char* message;
    const char* title;
  } kDecisions[] = {
      {"pass", "verified", "实名认证已通过", "实名认证已通过"},
      {"fail", "failed", "身份验证未通过，请核对本人资料后重新认证。", "实名认证未通过"},
      {"expire", "expired", "认证已过期，请重新发起认证。", "实名认证已过期"},
  };
  const auto* d = std::find_if(std::begin(kDecisions), std::end(kDecisions),
                               [&](const auto& k) { return k.decision == decision; });
  if (d == std::end(kDecisions)) return http::fail(404, "未知操作：pass、fail、expire 或 await");
  auto a = findAttempt(conn, attemptId);
  if (!a) return http::fail(404, "认证记录不存在");
  if (!isWaiting(a->status)) return http::fail(409, "该认证已有结果，不能再次处理");
  // A caller's message replaces the default text in both the stored message and the notice.
  std::string text = message.empty() ? d->message : std::string(message);
  // The update only matches if the revision read above is still current. If another writer changed
  // the attempt in between, changes() is 0 and the call returns 409 before the timer, the verified
  // mark or the notice are touched. Clearing provider_result means refresh will not settle the
  // attempt twice.
  conn.prepare("UPDATE realname_attempts SET status = ?, message = ?, decided_ms = ?, provider_result = '', "
               "revision = revision + 1 WHERE id = ? AND revision = ?")
      .bind(1, d->status)
      .bind(2, text)
      .bind(3, nowMs)
      .bind(4, a->id)
      .bind(5, a->revision)
      .run();
  if (conn.changes() != 1) return http::fail(409, "认证记录已更新，请刷新后重试");
  timers_.cancel(conn, kExpiryTimer, a->id);
  if (decision == "pass") workers_.setRealnameVerified(conn, a->worker, true);
  // The notice id is built from the attempt id, so each attempt maps to its own notice.
  workspace_.putNotice(conn, {"realname-" + a->id, a->worker, "worker", "content", "站内通知", d->title, text,
                              std::nullopt, nowMs});
  return attemptJson(*findAttempt(conn, a->id), scanOrigin());
}

// The back-office path. The attempt is looked up before the decision is checked, so an unknown
// attempt reports 404 first. A supplied revision must match the current one, while an omitted
// revision skips that check, but settle still guards against concurrent changes.
http::Result<http::Json> Realname::decide(store::Connection& conn, std::string_view attemptId, std::string_view decision,
                                          const http::Json& body, std::int64_t nowMs) {
  http::Fields f(body);
  auto revision = f.optionalInteger("revision", "版本", 1, 1'000'000'000);
  auto message = f.optionalText("message", {.label = "说明", .minChars = 0, .maxChars = 200});
  if (!f.ok()) return f.failure();
  auto a = findAttempt(conn, attemptId);
  if (!a) return http::fail(404, "认证记录不存在");
  if (decision != "pass" && decision != "fail" && decision != "expire" && decision != "await")
    return http::fail(404, "未知操作：pass、fail、expire 或 await");
  if (revision && *revision != a->revision) return http::fail(409, "认证记录已更新，请刷新后重试");
  if (!isWaiting(a->status)) return http::fail(409, "该认证已有结果，不能再次处理");
  if (decision == "await") {
    // 'await' moves the attempt to 'unknown' without setting provider_result, so refresh will not
    // settle it. Only a later decision or the expiry timer ends it.
    conn.prepare("UPDATE realname_attempts SET status = 'unknown', message = ?, revision = revision + 1 WHERE id = ?")
        .bind(1, kUnknownMessage)
        .bind(2, a->id)
        .run();
    return attemptJson(*findAttempt(conn, a->id), scanOrigin());
  }
  return settle(conn, a->id, decision, message ? http::trimSpaces(*message) : "", nowMs);
}

http::Json Realname::attempts(store::Connection& conn, std::optional<store::AccountId> workerId) {
  // Attempts are listed newest first, capped at 200. Without a worker id, all accounts are listed.
  auto st = conn.prepare(std::string(kColumns) + (workerId ? "WHERE account_id = ? " : "") +
                         "ORDER BY created_ms DESC, id DESC LIMIT 200");
  if (workerId) st.bind(1, *workerId);
  http::Json out = http::Json::array();
  auto origin = scanOrigin();
  while (st.step()) out.push_back(attemptJson(attemptRow(st), origin));
  return out;
}

http::Json Realname::stateOf(store::Connection& conn, store::AccountId workerId, bool verified) {
  // When `verified` is true, only the latest verified attempt is read, for its masked data and
  // time. Otherwise the latest attempt of any status is read.
  auto st = conn.prepare(std::string(kColumns) + "WHERE account_id = ? " +
                         (verified ? "AND status = 'verified' " : "") + "ORDER BY created_ms DESC, id DESC LIMIT 1");
  st.bind(1, workerId);
  http::Json out = {{"configured", provider(conn).configured}, {"attemptId", nullptr}, {"qrUrl", nullptr},
                    {"expiresAt", nullptr},  {"message", ""},     {"maskedName", nullptr},
                    {"maskedId", nullptr},  {"verifiedAt", nullptr}};
  out["status"] = verified ? "verified" : "unverified";
  if (!st.step()) return out;
  auto a = attemptRow(st);
  if (verified) {
    out["maskedName"] = a.maskedName;
    out["maskedId"] = a.maskedId;
    if (a.decidedMs) out["verifiedAt"] = isoTime(*a.decidedMs);
    out["attemptId"] = a.id;
    return out;
  }
  // A restarted attempt leaves the worker free to file again; a verified one that no longer
  // counts (the mark was withdrawn) does too.
  if (a.status == "ended" || a.status == "verified") return out;
  out["status"] = a.status;
  out["attemptId"] = a.id;
  out["message"] = a.message;
  out["maskedName"] = a.maskedName;
  out["maskedId"] = a.maskedId;
  if (isWaiting(a.status)) {
    out["expiresAt"] = isoTime(a.expiresMs);
    out["retryAfter"] = kRetryAfterSeconds;
    // The QR link is given only for 'pending'. This matches qrContent, which refuses every other
    // status.
    if (a.status == "pending") out["qrUrl"] = "/api/worker/realname/qr/" + a.id;
  }
  return out;
}

http::Result<http::Json> Realname::qrContent(store::Connection& conn, store::AccountId workerId,
                                             std::string_view attemptId) {
  auto a = findAttempt(conn, attemptId);
  if (!a || a->worker != workerId) return http::fail(404, "认证记录不存在");
  // An attempt that is still 'initializing' or already decided has no usable QR code, so the call
  // returns 409.
  if (a->status != "pending" || a->scanToken.empty()) return http::fail(409, "认证二维码已失效，请刷新认证状态");
  return http::Json{{"content", scanOrigin() + "/realname/scan/" + a->scanToken}, {"expiresAt", isoTime(a->expiresMs)}};
}

void Realname::registerProviderRoutes(http::Router& router, Clock& clock) {
  auto find = [](store::Connection& conn, const std::string& token) -> std::optional<Attempt> {
    // Rejecting an empty token matters because 'initializing' attempts store '' and would
    // otherwise match the lookup.
    if (token.empty() || token.size() > 64) return std::nullopt;
    auto st = conn.prepare(std::string(kColumns) + "WHERE scan_token = ?");
    st.bind(1, token);
    if (!st.step()) return std::nullopt;
    return attemptRow(st);
  };

  // What the phone shows after scanning: the masked filing and the face check.
  router.get("/realname/scan/{token}", [this, &clock, find](http::Request& req) {
    // Due timers are swept first, so an attempt past its lifetime shows as expired instead of
    // pending.
    timers_.sweepIfDue(clock.nowMs());
    auto conn = db_.lease();
    auto a = find(*conn, req.param("token"));
    if (!a) return http::fail(404, "认证二维码无效或已失效");
    std::string body = "<p>认证姓名：" + http::htmlEscape(a->maskedName) + "</p><p>身份证号：" + http::htmlEscape(a->maskedId) +
                       "</p><p id=\"state\">" + statusText(a->status) + "</p>";
    if (a->status == "pending") {
      // The token is escaped before it goes into the form actions, because page() inserts the body
      // as raw HTML.
      std::string base = "/realname/scan/" + http::htmlEscape(a->scanToken);
      body += "<form method=\"post\" action=\"" + base + "/pass\"><button type=\"submit\">通过人脸验证</button></form>"
              "<form method=\"post\" action=\"" + base + "/fail\" style=\"margin-top:1rem\">"
              "<button type=\"submit\">人脸验证不通过</button></form>"
              "<p>不操作则本次认证会在有效期后过期。</p>";
    }
    return page(200, body);
  });

  router.postEmpty("/realname/scan/{token}/{result}", [this, &clock, find](http::Request& req) {
    std::string result = req.param("result");
    if (result != "pass" && result != "fail") return http::fail(404, "未知操作");
    auto now = clock.nowMs();
    // The sweep, the status check and the update all run in one transaction. An attempt that has
    // just expired is therefore seen as expired before a result is applied, and nothing is
    // committed when settle fails.
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    auto a = find(tx.connection(), req.param("token"));
    if (!a) return http::fail(404, "认证二维码无效或已失效");
    if (a->status != "pending") return page(409, "<p id=\"state\">" + std::string(statusText(a->status)) + "</p>");
    // With slowResult set, the posted result is held in provider_result with status 'unknown', and
    // the worker's next refresh settles it.
    if (provider(tx.connection()).slowResult) {
      tx.connection()
          .prepare("UPDATE realname_attempts SET status = 'unknown', message = ?, provider_result = ?, "
                   "revision = revision + 1 WHERE id = ?")
          .bind(1, kUnknownMessage)
          .bind(2, result)
          .bind(3, a->id)
          .run();
    } else {
      auto settled = settle(tx.connection(), a->id, result, "", now);
      if (!settled.ok()) return settled.failure();
    }
    tx.commit();
    return page(200, std::string("<p id=\"state\">") +
                         (result == "pass" ? "人脸验证已完成" : "人脸验证未通过") +
                         "</p><p>请回到电脑端查看认证结果。</p>");
  });
}

}  // namespace orvex::realname
