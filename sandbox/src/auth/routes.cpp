/*
 * Handles password login, registration and route wiring, with the login-name rules beside them.
 * Login reads the stored hash under a short database lease and verifies it after the lease is
 * released. Registration validates every field first and reports name or phone conflicts before it
 * touches the SMS challenge. It then accepts either a challenge the SMS login step already
 * verified or a fresh check. Last, one transaction re-checks the conflicts, consumes the
 * challenge, creates the account and opens its session, so they are committed together.
 */
#include <cctype>

#include "auth/auth.h"
#include "auth/names.h"
#include "auth/sms.h"

namespace orvex::auth {

// Length is counted in bytes, so each character must be ASCII for the 3–40 range to mean
// characters; isalnum takes the byte as unsigned char to avoid undefined behaviour on negative
// chars.
bool validUsername(std::string_view u) {
  if (u.size() < 3 || u.size() > 40) return false;
  for (char c : u)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' || c == '-')) return false;
  return true;
}

// Checks every byte first and only then rejects empty input, so "" gives false while "0042" gives
// true.
bool allDigits(std::string_view u) {
  for (char c : u)
    if (c < '0' || c > '9') return false;
  return !u.empty();
}

namespace {

// A hash of a password nobody has, so an unknown account costs as much time as a wrong password.
const std::string& decoyHash() {
  static const std::string hash = Auth::hashPassword("decoy password for unknown accounts");
  return hash;
}

}  // namespace

http::Response Auth::login(http::Request& req) {
  http::Fields f(req.json);
  std::string username = f.text("username", {.label = "账号", .maxChars = 40});
  std::string password = f.text("password", {.label = "密码", .maxChars = 256, .trim = false});
  auto role = f.optionalText("role", {.label = "身份", .maxChars = 16});
  if (!f.ok()) return f.failure();
  // A role is optional; when present it must name one of the two workspaces, and it only picks the
  // session's starting workspace.
  if (role && *role != "user" && *role != "worker") return http::invalid({{"role", "身份不正确", "value"}});

  std::optional<Account> account;
  std::string hash;
  {
    auto conn = db_.lease();
    // A missing account leaves the hash empty; the hash is read by id only after the account is
    // found.
    account = findByUsername(*conn, username);
    if (account) {
      auto st = conn->prepare("SELECT password_hash FROM accounts WHERE id = ?");
      st.bind(1, account->id);
      if (st.step()) hash = st.text(0);
    }
  }
  // Hashing runs outside any database lease: it is slow by design.
  bool good = account ? verifyPassword(hash, password) : (verifyPassword(decoyHash(), password), false);
  if (!good) return http::fail(401, "账号或密码错误");
  // When the account lacks the requested role, openSession falls back to the account's first
  // workspace.
  return signedIn(*account, role.value_or("user"));
}

http::Response Auth::registerAccount(http::Request& req) {
  http::Fields f(req.json);
  std::string name = f.text("name", {.label = "昵称", .maxChars = 20});
  std::string username = f.text("username", {.label = "账号", .minChars = 3, .maxChars = 40});
  std::string password = f.text("password", {.label = "密码", .minChars = 8, .maxChars = 256, .trim = false});
  std::string rawPhone = f.text("phone", {.label = "手机号码", .maxChars = 20});
  std::string challengeId = f.text("challengeId", {.label = "验证码编号", .maxChars = 64});
  std::string code = f.text("code", {.label = "短信验证码", .minChars = 6, .maxChars = 6});
  auto role = f.optionalText("role", {.label = "身份", .maxChars = 16});
  auto purpose = f.optionalText("verificationPurpose", {.label = "验证用途", .maxChars = 16});
  if (!f.ok()) return f.failure();

  std::vector<http::FieldError> problems;
  // The rules are checked in order and only the first broken one is reported: 4–6 digit names such
  // as "8888" are reserved, and the "mobile-" prefix is the one SMS login gives to phone-only
  // accounts.
  if (!validUsername(username)) problems.push_back({"username", "账号需为3–40位字母、数字或 _ . @ -", "value"});
  else if (username.size() >= 4 && username.size() <= 6 && allDigits(username))
    problems.push_back({"username", "4 至 6 位纯数字账号为会员靓号，请换一个账号。", "value"});
  else if (username.rfind("mobile-", 0) == 0)
    problems.push_back({"username", "账号不能以 mobile- 开头", "value"});
  auto phone = normalizePhone(rawPhone);
  if (!phone) problems.push_back({"phone", "请输入正确的中国大陆手机号", "value"});
  if (role && *role != "user") problems.push_back({"role", "只能注册用户账号", "value"});
  std::string challengePurpose = purpose.value_or("register");
  if (challengePurpose != "register" && challengePurpose != "login")
    problems.push_back({"verificationPurpose", "验证用途不正确", "value"});
  // Fields already holds the code to exactly six characters, so this loop only has to reject
  // non-digits.
  for (char c : code)
    if (c < '0' || c > '9') {
      problems.push_back({"code", "验证码须为6位数字", "value"});
      break;
    }
  if (!problems.empty()) return http::invalid(problems);

  auto now = clock_.nowMs();
  {
    auto conn = db_.lease();
    // These early conflict checks return before the SMS challenge is read, so a taken name or
    // phone spends no attempt.
    if (findByUsername(*conn, username)) return http::fail(409, "该账号已被注册，请换一个账号。");
    auto st = conn->prepare("SELECT 1 FROM accounts WHERE phone = ?");
    st.bind(1, *phone);
    if (st.step()) return http::fail(409, "该手机号已绑定账号，请直接登录或使用短信登录。");
  }
  bool proven = false;
  // Purpose "login" means the client came through SMS login with registerWithPassword, which
  // marked this challenge verified; it is accepted here without counting another attempt.
  if (challengePurpose == "login") {
    auto conn = db_.lease();
    proven = sms::verifiedEarlier(*conn, challengeId, code, *phone, now);
  }
  // Otherwise the code is checked normally for the requested purpose, and a wrong code counts an
  // attempt in its own transaction.
  if (!proven) {
    auto checked = sms::check(db_, now, settings_.smsMaxAttempts, challengeId, code, *phone, challengePurpose);
    if (!checked.ok()) return checked.failure();
  }

  NewAccount fresh;
  fresh.username = username;
  fresh.name = name;
  fresh.phone = *phone;
  // Hashed before the transaction opens, so the slow hash does not hold the write.
  fresh.passwordHash = hashPassword(password);

  auto tx = db_.begin();
  // Checked again inside the write: another registration may have taken them meanwhile.
  if (findByUsername(tx.connection(), username)) return http::fail(409, "该账号已被注册，请换一个账号。");
  {
    auto st = tx.prepare("SELECT 1 FROM accounts WHERE phone = ?");
    st.bind(1, *phone);
    if (st.step()) return http::fail(409, "该手机号已绑定账号，请直接登录或使用短信登录。");
  }
  // Consuming inside the write makes the challenge single-use: if a parallel request consumed it
  // first, this returns before the commit, leaving no account behind.
  if (!sms::mark(tx.connection(), challengeId, now, sms::Use::VerifyAndConsume))
    return http::fail(400, "验证码已使用，请重新获取验证码。");
  auto id = createAccount(tx.connection(), fresh);
  auto account = findById(tx.connection(), id);
  std::string token = openSession(tx.connection(), *account, "user");
  tx.commit();
  return http::Response::json({{"token", token}, {"user", accountJson(*account)}});
}

void Auth::registerRoutes(http::Router& router) {
  router.post("/api/auth/login", [this](http::Request& r) { return login(r); });
  router.post("/api/auth/register", [this](http::Request& r) { return registerAccount(r); });
  router.post("/api/auth/register/challenge", [this](http::Request& r) { return challenge(r, "register"); });
  router.post("/api/auth/sms/challenge", [this](http::Request& r) { return challenge(r, "login"); });
  router.post("/api/auth/sms/login", [this](http::Request& r) { return smsLogin(r); });
  router.get("/api/auth/identities", [this](http::Request& r) {
    auto session = authenticate(r);
    if (!session.ok()) return session.failure();
    return http::Response::json(identities(*session));
  });
  router.post("/api/auth/switch", [this](http::Request& r) { return switchRole(r); });
  router.postEmpty("/api/auth/logout", [this](http::Request& r) { return logout(r); });
  registerAccountRoutes(router);
  router.get("/api/me", [this](http::Request& r) {
    auto session = authenticate(r);
    if (!session.ok()) return session.failure();
    return http::Response::json(accountJson(session->account));
  });
}

}  // namespace orvex::auth
