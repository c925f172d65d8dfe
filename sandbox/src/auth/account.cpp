// The signed-in account's own login name, password and phone. Every change is proven by an
// SMS code: the credentials by one to the bound phone, a phone change by one to each number.
#include "auth/auth.h"
#include "auth/names.h"
#include "auth/sms.h"

namespace orvex::auth {
namespace {

// With no phone bound, this returns an empty object, so maskedPhone is absent rather than empty.
// For 13800000001 it holds 138****0001.
http::Json maskedPhoneAnswer(const Account& account) {
  http::Json answer = http::Json::object();
  if (account.phone) answer["maskedPhone"] = maskPhone(*account.phone);
  return answer;
}

// The account's own row is excluded, so the number it already holds is not reported as taken.
// step() is true as soon as one row matches.
bool phoneTakenByOther(store::Connection& conn, std::string_view phone, store::AccountId self) {
  auto st = conn.prepare("SELECT 1 FROM accounts WHERE phone = ? AND id <> ?");
  st.bind(1, phone).bind(2, self);
  return st.step();
}

}  // namespace

http::Response Auth::readCredentials(http::Request& req) {
  auto session = authenticateWorkspace(req);
  if (!session.ok()) return session.failure();
  auto answer = maskedPhoneAnswer(session->account);
  answer["username"] = session->account.username;
  // numberDigits is added only when a lookup is installed and that lookup returns a value.
  if (memberDigits_) {
    auto conn = db_.lease();
    if (auto digits = memberDigits_(*conn, session->account.id)) answer["numberDigits"] = *digits;
  }
  return http::Response::json(answer);
}

// The steps run in order: validation and the name conflict first, then the SMS code, then the slow
// hash. Last comes the transaction, which rechecks the name, consumes the code and writes.
http::Response Auth::changeCredentials(http::Request& req) {
  auto session = authenticateWorkspace(req);
  if (!session.ok()) return session.failure();
  http::Fields f(req.json);
  std::string challengeId = f.text("challengeId", {.label = "验证码编号", .maxChars = 64});
  std::string code = f.text("code", {.label = "短信验证码", .minChars = 6, .maxChars = 6});
  std::string username = f.text("username", {.label = "登录账号", .minChars = 3, .maxChars = 40});
  // Trimming is off, so leading and trailing spaces stay part of the password.
  std::string password = f.text("password", {.label = "新密码", .minChars = 8, .maxChars = 256, .trim = false});
  if (!f.ok()) return f.failure();

  const Account& account = session->account;
  // The code for this change goes to the bound phone. An account without one cannot receive it and
  // gets 409.
  if (!account.phone) return http::fail(409, "请先绑定手机号，再设置账号和密码。");
  if (!validUsername(username)) return http::invalid({{"username", "账号需为3–40位字母、数字或 _ . @ -", "value"}});
  if (username.rfind("mobile-", 0) == 0) return http::invalid({{"username", "账号不能以 mobile- 开头", "value"}});
  // All-digit names of 4 to 6 characters need a matching membership. "8888" passes only when the
  // lookup returns 4; a result of 5, no value or no lookup rejects it. All-digit names of other
  // lengths are not gated here.
  if (username.size() >= 4 && username.size() <= 6 && allDigits(username)) {
    std::optional<int> digits;
    if (memberDigits_) {
      auto conn = db_.lease();
      digits = memberDigits_(*conn, account.id);
    }
    if (!digits || static_cast<size_t>(*digits) != username.size())
      return http::invalid({{"username", "4 至 6 位纯数字账号为会员靓号，开通后可在个人中心设置。", "value"}});
  }
  {
    auto conn = db_.lease();
    // A taken name gets 409 here, before sms::check runs. The transaction repeats the check
    // because another request may take the name in between.
    auto other = findByUsername(*conn, username);
    if (other && other->id != account.id) return http::fail(409, "该账号已被注册，请换一个账号。");
  }
  auto now = clock_.nowMs();
  // The challenge must have purpose "credentials" and belong to the bound phone. A code sent to
  // another number or for another flow fails.
  auto checked = sms::check(db_, now, settings_.smsMaxAttempts, challengeId, code, *account.phone, "credentials");
  if (!checked.ok()) return checked.failure();
  // Hashing is slow by design; it runs before the write takes the database.
  std::string hash = hashPassword(password);

  auto tx = db_.begin();
  auto other = findByUsername(tx.connection(), username);
  if (other && other->id != account.id) return http::fail(409, "该账号已被注册，请换一个账号。");
  // The code is marked inside the transaction, so a second request with the same challenge finds
  // it consumed and gets 400 instead of writing again.
  if (!sms::mark(tx.connection(), challengeId, now, sms::Use::VerifyAndConsume))
    return http::fail(400, "验证码已使用，请重新获取验证码。");
  tx.prepare("UPDATE accounts SET username = ?, password_hash = ? WHERE id = ?")
      .bind(1, username)
      .bind(2, hash)
      .bind(3, account.id)
      .run();
  // Other devices sign in again with the new password; this window keeps its session.
  tx.prepare("DELETE FROM sessions WHERE account_id = ? AND token_hash <> ?")
      .bind(1, account.id)
      .bind(2, session->tokenHash)
      .run();
  tx.commit();
  return http::Response::json({{"username", username}});
}

// Binding a first number needs only a code sent to the new number, while replacing one needs codes
// sent to both. Both codes are checked before the transaction and consumed together with the
// write.
http::Response Auth::changePhone(http::Request& req) {
  auto session = authenticateWorkspace(req);
  if (!session.ok()) return session.failure();
  http::Fields f(req.json);
  std::string challengeId = f.text("challengeId", {.label = "验证码编号", .maxChars = 64});
  std::string code = f.text("code", {.label = "新手机验证码", .minChars = 6, .maxChars = 6});
  // oldProof is an optional nested object. Its fields are validated by their own Fields, and a
  // failure there answers at once.
  const http::Json* oldProof = f.object("oldProof", "原手机验证");
  std::string oldId, oldCode;
  if (oldProof) {
    http::Fields o(*oldProof);
    oldId = o.text("challengeId", {.label = "原手机验证码编号", .maxChars = 64});
    oldCode = o.text("code", {.label = "原手机验证码", .minChars = 6, .maxChars = 6});
    if (!o.ok()) return o.failure();
  }
  const Account& account = session->account;
  // Once the account is known, a bound phone makes oldProof required.
  f.require(!account.phone || oldProof, "oldProof", "请先验证原手机号。");
  if (!f.ok()) return f.failure();

  std::string newPhone;
  {
    auto conn = db_.lease();
    // The new number comes from the challenge row, not the request, so the stored phone is the one
    // the code reached. The purpose filter refuses credentials and phone-old challenges.
    auto st = conn->prepare("SELECT phone FROM sms_challenges WHERE id = ? AND purpose = 'phone-new'");
    st.bind(1, challengeId);
    if (!st.step()) return http::fail(400, "验证码无效，请重新获取验证码。");
    newPhone = st.text(0);
  }
  // When the challenge names the number already bound, this answers 409 before any code is
  // checked.
  if (account.phone && *account.phone == newPhone) return http::fail(409, "新手机号与当前绑定号码相同。");
  auto now = clock_.nowMs();
  if (account.phone) {
    auto old = sms::check(db_, now, settings_.smsMaxAttempts, oldId, oldCode, *account.phone, "phone-old");
    if (!old.ok()) return old.failure();
  }
  auto fresh = sms::check(db_, now, settings_.smsMaxAttempts, challengeId, code, newPhone, "phone-new");
  if (!fresh.ok()) return fresh.failure();

  auto tx = db_.begin();
  auto current = findById(tx.connection(), account.id);
  // The bound number may have changed since the old code was checked.
  if (!current || current->phone != account.phone) return http::fail(409, "绑定手机号已变更，请刷新后重试。");
  // This is checked again inside the transaction, because another account may have bound the
  // number after its code was sent.
  if (phoneTakenByOther(tx.connection(), newPhone, account.id)) return http::fail(409, "该手机号已绑定其他账号。");
  // With a bound phone, both challenges are consumed. If either one was already used, the request
  // gets 400.
  if ((account.phone && !sms::mark(tx.connection(), oldId, now, sms::Use::VerifyAndConsume)) ||
      !sms::mark(tx.connection(), challengeId, now, sms::Use::VerifyAndConsume))
    return http::fail(400, "验证码已使用，请重新获取验证码。");
  tx.prepare("UPDATE accounts SET phone = ? WHERE id = ?").bind(1, newPhone).bind(2, account.id).run();
  tx.commit();
  return http::Response::json({{"maskedPhone", maskPhone(newPhone)}});
}

void Auth::registerAccountRoutes(http::Router& router) {
  router.get("/api/account/credentials", [this](http::Request& r) { return readCredentials(r); });
  router.put("/api/account/credentials", [this](http::Request& r) { return changeCredentials(r); });
  // The client sends the masked number it shows; the code always goes to the bound phone.
  router.post("/api/account/credentials/challenge", [this](http::Request& r) {
    auto session = authenticateWorkspace(r);
    if (!session.ok()) return session.failure();
    http::Fields f(r.json);
    // The phone field may hold the masked or the full number; if it is absent or empty, the
    // comparison is skipped. With 13800000001 bound, "138****0001" and "13800000001" pass, while
    // "139****0001" gets 409.
    auto shown = f.optionalText("phone", {.label = "手机号码", .minChars = 0, .maxChars = 20});
    f.optionalText("role", {.label = "身份", .maxChars = 16});
    if (!f.ok()) return f.failure();
    const auto& phone = session->account.phone;
    if (!phone) return http::fail(409, "请先绑定手机号，再设置账号和密码。");
    if (shown && !shown->empty() && *shown != maskPhone(*phone) && *shown != *phone)
      return http::fail(409, "绑定手机号已变更，请刷新后重试。");
    return sendChallenge(*phone, "credentials");
  });

  router.get("/api/account/phone", [this](http::Request& r) {
    auto session = authenticateWorkspace(r);
    if (!session.ok()) return session.failure();
    return http::Response::json(maskedPhoneAnswer(session->account));
  });
  // The code goes to the bound number, whatever phone the body sends. An account with no phone
  // gets 409.
  router.post("/api/account/phone/challenge/old", [this](http::Request& r) {
    auto session = authenticateWorkspace(r);
    if (!session.ok()) return session.failure();
    http::Fields f(r.json);
    f.optionalText("phone", {.label = "手机号码", .minChars = 0, .maxChars = 20});
    f.optionalText("role", {.label = "身份", .maxChars = 16});
    if (!f.ok()) return f.failure();
    if (!session->account.phone) return http::fail(409, "当前账号未绑定手机号。");
    return sendChallenge(*session->account.phone, "phone-old");
  });
  router.post("/api/account/phone/challenge/new", [this](http::Request& r) {
    auto session = authenticateWorkspace(r);
    if (!session.ok()) return session.failure();
    http::Fields f(r.json);
    std::string raw = f.text("phone", {.label = "新手机号码", .maxChars = 20});
    f.optionalText("role", {.label = "身份", .maxChars = 16});
    if (!f.ok()) return f.failure();
    // normalizePhone strips "+86", so the comparison, the taken check and the challenge all use
    // the bare 11 digits.
    auto phone = normalizePhone(raw);
    if (!phone) return http::invalid({{"phone", "请输入正确的中国大陆手机号", "value"}});
    if (session->account.phone == *phone) return http::fail(409, "新手机号与当前绑定号码相同。");
    {
      auto conn = db_.lease();
      // No code is sent to a number that another account holds. changePhone checks this again
      // before writing.
      if (phoneTakenByOther(*conn, *phone, session->account.id)) return http::fail(409, "该手机号已绑定其他账号。");
    }
    return sendChallenge(*phone, "phone-new");
  });
  router.put("/api/account/phone", [this](http::Request& r) { return changePhone(r); });
}

}  // namespace orvex::auth
