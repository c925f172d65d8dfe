/*
 * Manages SMS challenges: creation with a resend limit, code checks, the verified and consumed
 * marks, and SMS login. A code is stored as a hash bound to its challenge id, and check compares
 * it in constant time, counting each wrong try. Check never consumes; the caller consumes with
 * mark inside the same transaction that acts on the proof. SMS login can instead mark the
 * challenge verified only, and registration then finds it through verifiedEarlier. When the phone
 * has no account, SMS login creates one on the spot.
 */
#include "auth/sms.h"

#include <sodium.h>

#include <cstdio>

#include "auth/auth.h"
#include "http/write_once.h"

namespace orvex::auth {
namespace sms {

namespace {
// Hashing id and code together means the same six digits give different hashes under different
// challenges.
std::string codeHash(std::string_view challengeId, std::string_view code) {
  return http::sha256Hex(std::string(challengeId) + ':' + std::string(code));
}
}  // namespace

http::Result<bool> check(store::Database& db, std::int64_t nowMs, int maxAttempts, std::string_view challengeId,
                         std::string_view code, std::string_view phone, std::string_view purpose) {
  auto tx = db.begin();
  bool match = false;
  {
    auto st = tx.prepare(
        "SELECT phone, purpose, code_hash, expires_ms, attempts, consumed_ms FROM sms_challenges WHERE id = ?");
    st.bind(1, challengeId);
    // A missing id and a phone or purpose mismatch share one message, so a wrong id reveals
    // nothing extra.
    if (!st.step() || st.text(0) != phone || st.text(1) != purpose)
      return http::fail(400, "验证码无效，请重新获取验证码。");
    // Order matters: a consumed challenge is refused before its expiry or attempt count; at
    // attempts == maxAttempts even the right code is refused.
    if (!st.isNull(5)) return http::fail(400, "验证码已使用，请重新获取验证码。");
    if (st.integer(3) <= nowMs) return http::fail(400, "验证码已过期，请重新获取。");
    if (st.integer(4) >= maxAttempts) return http::fail(400, "验证码错误次数过多，请重新获取验证码。");
    std::string stored = st.text(2), given = codeHash(challengeId, code);
    // The length check must come first because sodium_memcmp compares a fixed number of bytes;
    // sodium_memcmp keeps the comparison time independent of where the strings differ.
    match = stored.size() == given.size() && sodium_memcmp(stored.data(), given.data(), stored.size()) == 0;
  }
  if (!match) {
    // Only the wrong-code path commits; a match returns with nothing written, leaving consumption
    // to mark.
    tx.prepare("UPDATE sms_challenges SET attempts = attempts + 1 WHERE id = ?").bind(1, challengeId).run();
    tx.commit();
    return http::fail(400, "验证码错误，请重新输入。");
  }
  return true;
}

bool mark(store::Connection& conn, std::string_view challengeId, std::int64_t nowMs, Use use) {
  // Both branches require consumed_ms IS NULL, so a consumed challenge can be neither verified nor
  // consumed again; a second Verify on an unconsumed one still succeeds.
  if (use == Use::VerifyAndConsume)
    conn.prepare("UPDATE sms_challenges SET consumed_ms = ? WHERE id = ? AND consumed_ms IS NULL")
        .bind(1, nowMs)
        .bind(2, challengeId)
        .run();
  else
    conn.prepare("UPDATE sms_challenges SET verified_ms = ? WHERE id = ? AND consumed_ms IS NULL")
        .bind(1, nowMs)
        .bind(2, challengeId)
        .run();
  // changes() counts rows touched by the last statement: 1 means this call won the row, 0 means it
  // was already consumed or the id is unknown.
  return conn.changes() == 1;
}

bool verifiedEarlier(store::Connection& conn, std::string_view challengeId, std::string_view code,
                     std::string_view phone, std::int64_t nowMs) {
  // Every condition sits in the query, so any mismatch is simply "not proven" and counts no
  // attempt.
  auto st = conn.prepare(
      "SELECT code_hash FROM sms_challenges WHERE id = ? AND phone = ? AND purpose = 'login' "
      "AND verified_ms IS NOT NULL AND consumed_ms IS NULL AND expires_ms > ?");
  st.bind(1, challengeId).bind(2, phone).bind(3, nowMs);
  if (!st.step()) return false;
  std::string stored = st.text(0), given = codeHash(challengeId, code);
  return stored.size() == given.size() && sodium_memcmp(stored.data(), given.data(), stored.size()) == 0;
}

std::string newChallenge(store::Connection& conn, std::string_view phone, std::string_view purpose,
                         std::int64_t nowMs, std::int64_t lifetimeMs, bool keepCode, std::string& code) {
  // 16 random bytes become 32 hex characters plus the terminating zero, hence 33.
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char id[33];
  sodium_bin2hex(id, sizeof id, raw, sizeof raw);
  // Kept a day after they end, for the control endpoint that shows the last code.
  conn.prepare("DELETE FROM sms_challenges WHERE expires_ms < ?").bind(1, nowMs - 24LL * 3600 * 1000).run();
  char digits[8];
  // randombytes_uniform gives 0–999999 without bias and %06u zero-pads it, so 42 becomes "000042";
  // the buffer holds six digits and the zero.
  std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1000000));
  code = digits;
  conn.prepare(
          "INSERT INTO sms_challenges (id, phone, purpose, code_hash, test_code, created_ms, expires_ms) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, phone)
      .bind(3, purpose)
      .bind(4, codeHash(id, code))
      .bind(5, keepCode ? std::optional<std::string>(code) : std::nullopt)
      .bind(6, nowMs)
      .bind(7, nowMs + lifetimeMs)
      .run();
  return id;
}

}  // namespace sms

http::Response Auth::challenge(http::Request& req, std::string_view purpose) {
  http::Fields f(req.json);
  std::string rawPhone = f.text("phone", {.label = "手机号码", .maxChars = 20});
  // The role is read so Fields enforces its length; its value is not used.
  f.optionalText("role", {.label = "身份", .maxChars = 16});
  if (!f.ok()) return f.failure();
  auto phone = normalizePhone(rawPhone);
  if (!phone) return http::invalid({{"phone", "请输入正确的中国大陆手机号", "value"}});

  // Only registration refuses a phone that already has an account; a login challenge is sent
  // either way.
  if (purpose == "register") {
    auto conn = db_.lease();
    auto st = conn->prepare("SELECT 1 FROM accounts WHERE phone = ?");
    st.bind(1, *phone);
    if (st.step()) return http::fail(409, "该手机号已绑定账号，请直接登录或使用短信登录。");
  }
  return sendChallenge(*phone, purpose);
}

http::Response Auth::sendChallenge(const std::string& phone, std::string_view purpose) {
  auto now = clock_.nowMs();
  auto tx = db_.begin();
  {
    auto st = tx.prepare("SELECT MAX(created_ms) FROM sms_challenges WHERE phone = ? AND purpose = ?");
    st.bind(1, phone).bind(2, purpose);
    // The limit is per phone and purpose. Example: created 10000, resend 60000, now 30500 gives
    // (39500 + 999) / 1000 = 40 seconds, rounded up.
    if (st.step() && !st.isNull(0) && st.integer(0) + settings_.smsResendMs > now) {
      auto wait = (st.integer(0) + settings_.smsResendMs - now + 999) / 1000;
      return http::fail(429, "验证码发送过于频繁，请" + std::to_string(wait) + "秒后再试。");
    }
  }
  std::string code;
  // Throttle check and insert share one transaction.
  std::string id = sms::newChallenge(tx.connection(), phone, purpose, now, settings_.smsLifetimeMs, sandbox_, code);
  tx.commit();
  http::Json answer = {{"challengeId", id},
                       {"expiresIn", settings_.smsLifetimeMs / 1000},
                       {"resendAfter", settings_.smsResendMs / 1000},
                       {"maskedPhone", maskPhone(phone)}};
  if (sandbox_) answer["testCode"] = code;
  return http::Response::json(answer);
}

http::Response Auth::smsLogin(http::Request& req) {
  http::Fields f(req.json);
  std::string challengeId = f.text("challengeId", {.label = "验证码编号", .maxChars = 64});
  std::string code = f.text("code", {.label = "验证码", .minChars = 6, .maxChars = 6});
  std::string rawPhone = f.text("phone", {.label = "手机号码", .maxChars = 20});
  auto role = f.optionalText("role", {.label = "身份", .maxChars = 16});
  bool registerWithPassword = f.boolean("registerWithPassword", false);
  if (!f.ok()) return f.failure();
  auto phone = normalizePhone(rawPhone);
  if (!phone) return http::invalid({{"phone", "请输入正确的中国大陆手机号", "value"}});

  auto now = clock_.nowMs();
  // Checked before the write transaction, so a wrong code counts its attempt even though this
  // request then fails.
  auto checked = sms::check(db_, now, settings_.smsMaxAttempts, challengeId, code, *phone, "login");
  if (!checked.ok()) return checked.failure();

  auto tx = db_.begin();
  std::optional<Account> account;
  {
    auto st = tx.prepare("SELECT username FROM accounts WHERE phone = ?");
    st.bind(1, *phone);
    // The account is found by phone first, then loaded in full by its username.
    if (st.step()) account = findByUsername(tx.connection(), st.text(0));
  }
  if (!account && registerWithPassword) {
    // The same proof is presented again with the registration that follows.
    sms::mark(tx.connection(), challengeId, now, sms::Use::Verify);
    tx.commit();
    return http::Response::json({{"registrationRequired", true}});
  }
  if (!account) {
    // An account made from the phone alone; its login name marks it as such.
    NewAccount fresh;
    // The challenge id keeps the interim name unique until the new id is known and the row is
    // renamed to "mobile-<id>".
    fresh.username = "mobile-pending-" + challengeId;
    // For an 11-digit number substr(7) takes the last four digits.
    fresh.name = "玩家" + phone->substr(7);
    fresh.phone = *phone;
    fresh.passwordHash = "!";  // no password: such an account signs in by SMS only
    auto id = createAccount(tx.connection(), fresh);
    tx.prepare("UPDATE accounts SET username = ? WHERE id = ?").bind(1, "mobile-" + id.text()).bind(2, id).run();
    account = findById(tx.connection(), id);
  }
  // A lost race returns before the commit, so the account created above is not committed.
  if (!sms::mark(tx.connection(), challengeId, now, sms::Use::VerifyAndConsume))
    return http::fail(400, "验证码已使用，请重新获取验证码。");
  std::string token = openSession(tx.connection(), *account, role.value_or("user"));
  tx.commit();
  return http::Response::json({{"token", token}, {"user", accountJson(*account)}});
}

}  // namespace orvex::auth
