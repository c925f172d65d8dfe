/*
 * Issues, looks up, switches and ends bearer sessions. A sign-in creates a random token, stores
 * only its SHA-256 in the sessions table and returns the raw token once. Each later request hashes
 * the bearer token to find the session joined to its account, rejecting it once expires_ms is
 * reached. authenticateWorkspace adds a check that the requested workspace is both held by the
 * account and the session's current one. libsodium must be initialised by the Auth constructor
 * before any token is made.
 */
#include <sodium.h>

#include "auth/auth.h"
#include "http/write_once.h"

namespace orvex::auth {
namespace {

// 32 random bytes become 43 URL-safe base64 characters; the encoded-length macro also counts the
// terminating zero, so text holds 44.
std::string newToken() {
  unsigned char raw[32];  // 256 random bits
  randombytes_buf(raw, sizeof raw);
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(raw, sizeof raw);
  return text;
}

}  // namespace

Auth::Auth(store::Database& db, Clock& clock, bool sandbox, Settings settings)
    : db_(db), clock_(clock), sandbox_(sandbox), settings_(settings) {
  // sodium_init returns a negative value only on failure; a repeat call returns a positive value
  // and is accepted.
  if (sodium_init() < 0) throw store::Error("libsodium failed to initialise");
}

std::string Auth::openSession(store::Connection& conn, const Account& account, std::string_view preferred) {
  auto roles = workspacesOf(account);
  // Uses the preferred workspace only if the account has it; otherwise the first listed workspace
  // becomes current.
  std::string current = hasWorkspace(account, preferred) ? std::string(preferred) : roles.front();
  std::string token = newToken();
  auto now = clock_.nowMs();
  // Every sign-in sweeps the sessions that can no longer be used.
  conn.prepare("DELETE FROM sessions WHERE expires_ms <= ?").bind(1, now).run();
  conn.prepare(
          "INSERT INTO sessions (token_hash, account_id, current_role, created_ms, expires_ms) VALUES (?, ?, ?, ?, ?)")
      .bind(1, http::sha256Hex(token))
      .bind(2, account.id)
      .bind(3, current)
      .bind(4, now)
      .bind(5, now + settings_.sessionLifetimeMs)
      .run();
  // Only the hash is stored, so this return value is the one copy of the usable token.
  return token;
}

// Opens its own transaction for callers that have no write of their own; registration and SMS
// login call openSession inside theirs instead.
http::Response Auth::signedIn(const Account& account, std::string_view preferred) {
  auto tx = db_.begin();
  std::string token = openSession(tx.connection(), account, preferred);
  tx.commit();
  return http::Response::json({{"token", token}, {"user", accountJson(account)}});
}

http::Result<Session> Auth::authenticate(const http::Request& req) {
  std::string token = req.bearerToken();
  if (token.empty()) return http::fail(401, "请先登录。");
  auto conn = db_.lease();
  auto st = conn->prepare(
      "SELECT s.token_hash, s.current_role, s.expires_ms, a.id, a.username, a.name, a.role, a.phone, "
      "a.worker_epoch, a.worker_revoked, a.test_account "
      "FROM sessions s JOIN accounts a ON a.id = s.account_id WHERE s.token_hash = ?");
  st.bind(1, http::sha256Hex(token));
  // A session whose expiry equals now is already refused; a missing row and an expired one give
  // the same 401.
  if (!st.step() || st.integer(2) <= clock_.nowMs()) return http::fail(401, "登录已失效，请重新登录。");
  Session s;
  s.tokenHash = st.text(0);
  s.currentRole = st.text(1);
  s.expiresMs = st.integer(2);
  s.account.id = st.accountId(3);
  s.account.username = st.text(4);
  s.account.name = st.text(5);
  s.account.role = st.text(6);
  s.account.phone = st.optionalText(7);
  s.account.workerIdentityEpoch = st.integer(8);
  s.account.workerRevoked = st.integer(9) != 0;
  s.account.testAccount = st.integer(10) != 0;
  return s;
}

http::Result<Session> Auth::authenticateWorkspace(const http::Request& req) {
  auto session = authenticate(req);
  if (!session.ok()) return session;
  // The start page sends no header; the session's current workspace then counts, and it is
  // checked the same way, so leaving the header out never skips a check.
  std::string sent = req.header("x-orvex-workspace");
  if (!sent.empty() && sent != "user" && sent != "worker") return http::fail(400, "工作区标识不正确");
  // Without the header the session's current workspace is checked, so the 403 checks below still
  // run.
  const std::string& workspace = sent.empty() ? session->currentRole : sent;
  if (workspace == "worker" && !hasWorkspace(session->account, "worker"))
    return http::failWithCode(403, "打手身份资格已变更，请返回用户端。", "worker_identity_revoked");
  if (workspace == "user" && !hasWorkspace(session->account, "user"))
    return http::fail(403, "当前账号不能使用客户端，请使用管理后台。");
  // A client holding a page for the other workspace gets 409 even when the account has both
  // workspaces.
  if (session->currentRole != workspace) return http::fail(409, "身份已切换，请按当前身份重新打开页面。");
  return session;
}

http::Json Auth::identities(const Session& session) const {
  return {{"roles", workspacesOf(session.account)},
          {"currentRole", session.currentRole},
          {"user", accountJson(session.account)}};
}

http::Response Auth::switchRole(http::Request& req) {
  auto session = authenticate(req);
  if (!session.ok()) return session.failure();
  http::Fields f(req.json);
  std::string role = f.text("role", {.label = "身份", .maxChars = 16});
  if (!f.ok()) return f.failure();
  if (!hasWorkspace(session->account, role)) return http::fail(403, "当前账号没有该身份，无法切换。");
  auto tx = db_.begin();
  // Keyed by token hash, so only this session switches; other sessions of the same account keep
  // their workspace.
  tx.prepare("UPDATE sessions SET current_role = ? WHERE token_hash = ?").bind(1, role).bind(2, session->tokenHash).run();
  tx.commit();
  // Updates the copy read before the write, so the answer shows the new workspace without another
  // query.
  session->currentRole = role;
  return http::Response::json(identities(*session));
}

http::Response Auth::logout(http::Request& req) {
  auto session = authenticate(req);
  if (!session.ok()) return session.failure();
  auto tx = db_.begin();
  tx.prepare("DELETE FROM sessions WHERE token_hash = ?").bind(1, session->tokenHash).run();
  tx.commit();
  return http::Response::json({{"ok", true}});
}

}  // namespace orvex::auth
