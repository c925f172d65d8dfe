#include "realname/realname.h"

#include "clock/clock.h"
#include "http/write_once.h"
#include "market/caller.h"

namespace orvex::realname {
namespace {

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
};

constexpr std::int64_t kAttemptLifetimeMs = 30 * 60 * 1000;

constexpr const char* kColumns =
    "SELECT id, account_id, masked_name, masked_id, status, message, revision, created_ms, expires_ms, decided_ms "
    "FROM realname_attempts ";

http::Json attemptOf(store::Statement& st) {
  return {{"attemptId", st.text(0)},
          {"workerId", st.accountId(1).text()},
          {"maskedName", st.text(2)},
          {"maskedId", st.text(3)},
          {"status", st.text(4)},
          {"message", st.text(5)},
          {"revision", st.integer(6)},
          {"createdAt", isoTime(st.integer(7))},
          {"expiresAt", isoTime(st.integer(8))},
          {"verifiedAt", st.text(4) == "verified" && !st.isNull(9) ? http::Json(isoTime(st.integer(9))) : http::Json()}};
}

// UTF-8 code points, so a name is masked by characters rather than bytes.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool validIdNumber(std::string_view id) {
  if (id.size() != 18) return false;
  static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static const char kCheck[11] = {'1', '0', 'X', '9', '8', '7', '6', '5', '4', '3', '2'};
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
    sum += (id[i] - '0') * kWeights[i];
  }
  return id[17] == kCheck[sum % 11];
}

std::string maskIdNumber(std::string_view id) {
  if (id.size() < 8) return std::string(id.size(), '*');
  return std::string(id.substr(0, 3)) + std::string(id.size() - 7, '*') + std::string(id.substr(id.size() - 4));
}

std::string maskName(std::string_view name) {
  if (name.empty()) return "";
  size_t first = 1;
  while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80) ++first;
  return std::string(name.substr(0, first)) + std::string(codePoints(name) - 1, '*');
}

Realname::Realname(store::Database& db, workers::Workers& workers, workspace::Workspace& workspace)
    : db_(db), workers_(workers), workspace_(workspace) {}

void Realname::migrate() { db_.migrate("realname", kMigrations); }

http::Result<http::Json> Realname::start(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                         std::int64_t nowMs) {
  http::Fields f(body);
  std::string name = http::trimSpaces(f.text("realName", {.label = "真实姓名", .maxChars = 40}));
  std::string id = f.text("idNumber", {.label = "身份证号码", .minChars = 18, .maxChars = 18});
  bool consent = f.boolean("consent", false);
  auto requestId = body.find("requestId");
  f.require(requestId != body.end() && requestId->is_string() && http::validRequestId(requestId->get<std::string>()),
            "requestId", "请求编号 requestId 格式不正确");
  f.require(consent, "consent", "请先确认使用本人身份提交认证");
  if (!f.ok()) return f.failure();
  for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!validIdNumber(id)) return http::invalid({{"idNumber", "身份证号码不正确，请核对后重新填写", "value"}});
  std::string rid = requestId->get<std::string>();
  {
    auto st = conn.prepare(std::string(kColumns) + "WHERE account_id = ? AND request_id = ?");
    st.bind(1, workerId).bind(2, rid);
    if (st.step()) return attemptOf(st);
  }
  {
    auto st = conn.prepare("SELECT 1 FROM realname_attempts WHERE account_id = ? AND status IN ('pending', 'verified')");
    st.bind(1, workerId);
    if (st.step()) return http::fail(409, "已有进行中或已通过的实名认证");
  }
  std::string attemptId = market::datedReference("RN", nowMs, 6);
  conn.prepare("INSERT INTO realname_attempts (id, account_id, request_id, masked_name, masked_id, status, message, "
               "created_ms, expires_ms) VALUES (?, ?, ?, ?, ?, 'pending', '请用手机支付宝完成验证，当前窗口会自动更新。', ?, ?)")
      .bind(1, attemptId)
      .bind(2, workerId)
      .bind(3, rid)
      .bind(4, maskName(name))
      .bind(5, maskIdNumber(id))
      .bind(6, nowMs)
      .bind(7, nowMs + kAttemptLifetimeMs)
      .run();
  auto st = conn.prepare(std::string(kColumns) + "WHERE id = ?");
  st.bind(1, attemptId);
  st.step();
  return attemptOf(st);
}

http::Result<http::Json> Realname::decide(store::Connection& conn, std::string_view attemptId, std::string_view decision,
                                          const http::Json& body, std::int64_t nowMs) {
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
  if (d == std::end(kDecisions)) return http::fail(404, "未知操作：pass、fail 或 expire");
  http::Fields f(body);
  auto revision = f.optionalInteger("revision", "版本", 1, 1'000'000'000);
  auto message = f.optionalText("message", {.label = "说明", .minChars = 0, .maxChars = 200});
  if (!f.ok()) return f.failure();

  store::AccountId worker;
  std::string status;
  std::int64_t current = 0;
  {
    auto st = conn.prepare("SELECT account_id, status, revision FROM realname_attempts WHERE id = ?");
    st.bind(1, attemptId);
    if (!st.step()) return http::fail(404, "认证记录不存在");
    worker = st.accountId(0);
    status = st.text(1);
    current = st.integer(2);
  }
  if (revision && *revision != current) return http::fail(409, "认证记录已更新，请刷新后重试");
  if (status != "pending") return http::fail(409, "该认证已有结果，不能再次处理");
  std::string text = message && !http::trimSpaces(*message).empty() ? http::trimSpaces(*message) : d->message;
  conn.prepare("UPDATE realname_attempts SET status = ?, message = ?, decided_ms = ?, revision = revision + 1 "
               "WHERE id = ? AND revision = ?")
      .bind(1, d->status)
      .bind(2, text)
      .bind(3, nowMs)
      .bind(4, attemptId)
      .bind(5, current)
      .run();
  if (conn.changes() != 1) return http::fail(409, "认证记录已更新，请刷新后重试");
  if (decision == "pass") workers_.setRealnameVerified(conn, worker, true);
  workspace_.putNotice(conn, {"realname-" + std::string(attemptId), worker, "worker", "content", "站内通知", d->title,
                              text, std::nullopt, nowMs});
  auto st = conn.prepare(std::string(kColumns) + "WHERE id = ?");
  st.bind(1, attemptId);
  st.step();
  return attemptOf(st);
}

http::Json Realname::attempts(store::Connection& conn, std::optional<store::AccountId> workerId) {
  auto st = conn.prepare(std::string(kColumns) + (workerId ? "WHERE account_id = ? " : "") +
                         "ORDER BY created_ms DESC, id DESC LIMIT 200");
  if (workerId) st.bind(1, *workerId);
  http::Json out = http::Json::array();
  while (st.step()) out.push_back(attemptOf(st));
  return out;
}

}  // namespace orvex::realname
