/*
 * Drives the sign-in service through the HTTP sandbox: password login and its session tokens,
 * seven-day expiry, per-session role switching, logout, and SMS codes for registration and login.
 * Time moves only through the control clock endpoint, so expiry and resend limits are checked by
 * advancing it rather than by waiting. SMS codes are read back from the control endpoint's
 * last-message record, and the challenge helper cross-checks that record against the test code in
 * the challenge reply. The last test starts a sandbox with sandbox mode off to show that the
 * control endpoints and test codes are absent there.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace orvex::test {
namespace {

// gtest builds a new fixture for each test, so sessions, challenges and the clock start fresh
// every time.
class AuthTest : public ::testing::Test {
 protected:
  Sandbox sandbox;

  // Asks for a code and reads it the way a tester would: from the control endpoint.
  std::pair<std::string, std::string> challenge(const std::string& endpoint, const std::string& phone) {
    // The role is always user here; the challenge reply and the last sent message must agree on
    // both id and code, and the pair is returned for the caller to spend.
    auto r = sandbox.post(endpoint, {{"phone", phone}, {"role", "user"}});
    EXPECT_EQ(r.status, 200) << r.body;
    auto last = sandbox.get("/api/dev/sms/last?phone=" + phone);
    EXPECT_EQ(last.status, 200) << last.body;
    EXPECT_EQ(last.json["challengeId"], r.json["challengeId"]);
    EXPECT_EQ(last.json["code"], r.json["testCode"]);
    return {r.json["challengeId"].get<std::string>(), last.json["code"].get<std::string>()};
  }
};

TEST_F(AuthTest, PasswordLoginGivesTokenAndIdentities) {
  auto token = sandbox.login("worker01", "Worker-2026");
  ASSERT_FALSE(token.empty());
  EXPECT_GE(token.size(), 43u);  // 256 random bits

  // A fresh password login starts in the user workspace even though the account also holds the
  // worker role.
  auto ids = sandbox.get("/api/auth/identities", Sandbox::bearer(token));
  ASSERT_EQ(ids.status, 200);
  EXPECT_EQ(ids.json["roles"], Json({"user", "worker"}));
  EXPECT_EQ(ids.json["currentRole"], "user");
  EXPECT_EQ(ids.json["user"]["id"], "1002");
  EXPECT_EQ(ids.json["user"]["username"], "worker01");
  EXPECT_EQ(ids.json["user"]["workerIdentityEpoch"], 1);

  // The user name is not case-sensitive; the password is.
  EXPECT_EQ(sandbox.post("/api/auth/login", {{"username", "WORKER01"}, {"password", "Worker-2026"}}).status, 200);
}

TEST_F(AuthTest, WrongPasswordAndUnknownAccountLookTheSame) {
  // This password differs from the real one only in the case of its first letter, so the call also
  // shows that passwords are case-sensitive.
  auto wrong = sandbox.post("/api/auth/login", {{"username", "player01"}, {"password", "player-2026"}, {"role", "user"}});
  auto unknown = sandbox.post("/api/auth/login", {{"username", "nobody"}, {"password", "Player-2026"}, {"role", "user"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(wrong.json["detail"], "账号或密码错误");
  // Comparing whole bodies ensures that neither the status nor the text tells a wrong password
  // apart from an account that does not exist.
  EXPECT_EQ(unknown.json, wrong.json);
}

TEST_F(AuthTest, MissingUnknownAndExpiredTokensAre401) {
  EXPECT_EQ(sandbox.get("/api/auth/identities").status, 401);
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer("not-a-token")).status, 401);

  auto token = sandbox.login("player01", "Player-2026");
  ASSERT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(token)).status, 200);
  // Sessions last seven days.
  sandbox.post("/api/dev/clock/advance", {{"seconds", 7 * 24 * 3600 - 60}});
  // Sixty seconds short of seven days the token still works; two minutes later it is sixty seconds
  // past and is refused.
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(token)).status, 200);
  sandbox.post("/api/dev/clock/advance", {{"seconds", 120}});
  auto expired = sandbox.get("/api/auth/identities", Sandbox::bearer(token));
  EXPECT_EQ(expired.status, 401);
  EXPECT_TRUE(hasDetail(expired));
}

TEST_F(AuthTest, ControlEndpointExpiresOneSessionOrAllOfAnAccount) {
  auto a = sandbox.login("player01", "Player-2026");
  auto b = sandbox.login("player01", "Player-2026");
  // Expiring by token ends only that session and reports a count of 1; expiring by username ends
  // every session of the account.
  auto r = sandbox.post("/api/dev/sessions/expire", {{"token", a}});
  EXPECT_EQ(r.json["expired"], 1);
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(a)).status, 401);
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(b)).status, 200);
  sandbox.post("/api/dev/sessions/expire", {{"username", "player01"}});
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(b)).status, 401);
}

TEST_F(AuthTest, SwitchChangesOnlyThisSession) {
  auto one = sandbox.login("worker01", "Worker-2026");
  auto two = sandbox.login("worker01", "Worker-2026");
  auto switched = sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(one));
  ASSERT_EQ(switched.status, 200) << switched.body;
  EXPECT_EQ(switched.json["currentRole"], "worker");
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(one)).json["currentRole"], "worker");
  // The second session of the same account keeps the user role, so the role belongs to the
  // session, not the account.
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(two)).json["currentRole"], "user");

  auto player = sandbox.login("player01", "Player-2026");
  auto refused = sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(player));
  // player01 has no worker identity, so the switch is refused with a reason.
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(hasDetail(refused));
}

TEST_F(AuthTest, ExpiredSessionsAndChallengesDoNotPileUp) {
  // Counts rows straight from the database, to see what is kept rather than only what the API
  // accepts.
  auto count = [&](const char* table) {
    auto conn = sandbox.app().database().lease();
    auto st = conn->prepare(std::string("SELECT COUNT(*) FROM ") + table);
    st.step();
    return st.integer(0);
  };
  auto old = sandbox.login("player01", "Player-2026");
  sandbox.login("worker01", "Worker-2026");
  challenge("/api/auth/sms/challenge", "13800000001");
  ASSERT_EQ(count("sessions"), 2);
  ASSERT_EQ(count("sms_challenges"), 1);

  // Eight days exceed both the seven-day session life and the code's life; after one new login and
  // one new challenge each table holds only the fresh row, so the expired rows were removed along
  // the way.
  ASSERT_EQ(sandbox.post("/api/dev/clock/advance", {{"seconds", 8 * 24 * 3600}}).status, 200);
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(old)).status, 401);
  auto fresh = sandbox.login("player01", "Player-2026");
  EXPECT_EQ(count("sessions"), 1);
  challenge("/api/auth/sms/challenge", "13800000002");
  EXPECT_EQ(count("sms_challenges"), 1);
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(fresh)).status, 200);
}

TEST_F(AuthTest, LogoutEndsTheSession) {
  auto token = sandbox.login("player01", "Player-2026");
  EXPECT_EQ(sandbox.send("POST", "/api/auth/logout", {}, Sandbox::bearer(token)).status, 200);
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(token)).status, 401);
  // A second logout with the ended token is 401, not a silent success.
  EXPECT_EQ(sandbox.send("POST", "/api/auth/logout", {}, Sandbox::bearer(token)).status, 401);
}

TEST_F(AuthTest, BackOfficeAccountSignsInWithoutClientWorkspaces) {
  auto token = sandbox.login("admin01", "Admin-2026");
  auto ids = sandbox.get("/api/auth/identities", Sandbox::bearer(token));
  EXPECT_EQ(ids.json["roles"], Json({"admin"}));
  EXPECT_EQ(ids.json["currentRole"], "admin");
  // The back-office account has only the admin role and cannot switch into a client workspace.
  EXPECT_EQ(sandbox.post("/api/auth/switch", {{"role", "user"}}, Sandbox::bearer(token)).status, 403);
}

TEST_F(AuthTest, RegistrationWithSmsCode) {
  // The challenge is requested with the +86 prefix while registration sends the bare number, and
  // the two are treated as the same phone.
  auto [id, code] = challenge("/api/auth/register/challenge", "+8613912345678");
  Json body = {{"name", "新玩家"},   {"username", "new.player"}, {"password", "longenough"}, {"phone", "13912345678"},
               {"challengeId", id}, {"code", code},            {"role", "user"}};
  auto r = sandbox.post("/api/auth/register", body);
  ASSERT_EQ(r.status, 200) << r.body;
  auto token = r.json["token"].get<std::string>();
  auto ids = sandbox.get("/api/auth/identities", Sandbox::bearer(token));
  EXPECT_EQ(ids.json["user"]["name"], "新玩家");
  EXPECT_EQ(ids.json["roles"], Json({"user"}));
  EXPECT_EQ(sandbox.post("/api/auth/login", {{"username", "new.player"}, {"password", "longenough"}}).status, 200);

  // The code is spent, and the name and number are taken.
  body["username"] = "other.player";
  EXPECT_EQ(sandbox.post("/api/auth/register", body).status, 409);
  // A new registration challenge for a number that already has an account is refused up front.
  auto again = sandbox.post("/api/auth/register/challenge", {{"phone", "13912345678"}, {"role", "user"}});
  EXPECT_EQ(again.status, 409);
}

TEST_F(AuthTest, RegistrationRefusals) {
  auto [id, code] = challenge("/api/auth/register/challenge", "13700000009");
  // A valid body; each case below changes one field and expects its own status.
  Json good = {{"name", "玩家"},     {"username", "someone"}, {"password", "longenough"}, {"phone", "13700000009"},
               {"challengeId", id}, {"code", code},         {"role", "user"}};
  struct Case {
    const char* what;
    const char* field;
    Json value;
    int status;
  } cases[] = {
      {"short password", "password", "short", 422},
      {"bad user name", "username", "has space", 422},
      {"premium number name", "username", "12345", 422},
      {"taken user name", "username", "player01", 409},
      {"name too long", "name", std::string(21 * 3, 'a'), 422},
      {"other phone", "phone", "13700000008", 400},
      {"wrong code", "code", code == "000000" ? "111111" : "000000", 400},
  };
  for (const auto& c : cases) {
    Json body = good;
    body[c.field] = c.value;
    auto r = sandbox.post("/api/auth/register", body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_TRUE(hasDetail(r)) << c.what;
  }
  // Wrong attempts used up the code.
  for (int i = 0; i < 5; ++i) {
    Json body = good;
    body["code"] = code == "000000" ? "111111" : "000000";
    sandbox.post("/api/auth/register", body);
  }
  // After five more wrong codes on top of the case table's attempts, even the correct code is
  // refused with the too-many-attempts detail.
  auto r = sandbox.post("/api/auth/register", good);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json["detail"], "验证码错误次数过多，请重新获取验证码。");
}

TEST_F(AuthTest, SmsCodesExpireAndAreRateLimited) {
  auto [id, code] = challenge("/api/auth/sms/challenge", "13800000001");
  auto again = sandbox.post("/api/auth/sms/challenge", {{"phone", "13800000001"}, {"role", "user"}});
  // A second request for the same phone straight after the first is rate limited with 429.
  EXPECT_EQ(again.status, 429);
  EXPECT_TRUE(hasDetail(again));

  // At 301 seconds after issue the code has expired, and a login with it gets the expiry detail.
  sandbox.post("/api/dev/clock/advance", {{"seconds", 301}});
  auto late = sandbox.post("/api/auth/sms/login", {{"challengeId", id}, {"code", code}, {"phone", "13800000001"},
                                                   {"role", "user"}, {"registerWithPassword", true}});
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.json["detail"], "验证码已过期，请重新获取。");
  // The resend interval has passed too.
  EXPECT_EQ(sandbox.post("/api/auth/sms/challenge", {{"phone", "13800000001"}, {"role", "user"}}).status, 200);
}

TEST_F(AuthTest, SmsLoginForAnExistingPhone) {
  auto [id, code] = challenge("/api/auth/sms/challenge", "13800000001");
  Json body = {{"challengeId", id}, {"code", code}, {"phone", "13800000001"}, {"role", "user"},
               {"registerWithPassword", true}};
  auto r = sandbox.post("/api/auth/sms/login", body);
  ASSERT_EQ(r.status, 200) << r.body;
  // The challenged phone belongs to player01, so the code signs that account in.
  EXPECT_EQ(r.json["user"]["username"], "player01");
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(r.json["token"])).status, 200);
  EXPECT_EQ(sandbox.post("/api/auth/sms/login", body).status, 400);  // a code works once
}

TEST_F(AuthTest, SmsLoginForANewPhoneContinuesWithRegistration) {
  auto [id, code] = challenge("/api/auth/sms/challenge", "13600001234");
  auto r = sandbox.post("/api/auth/sms/login", {{"challengeId", id}, {"code", code}, {"phone", "13600001234"},
                                                {"role", "user"}, {"registerWithPassword", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  // An unknown phone passes the code check but gets no token, only a flag saying registration must
  // follow.
  EXPECT_EQ(r.json["registrationRequired"], true);
  EXPECT_FALSE(r.json.contains("token"));

  // Registration with the purpose set to login reuses the login challenge and code instead of a
  // separate registration challenge.
  Json reg = {{"challengeId", id},        {"code", code},           {"phone", "13600001234"},
              {"name", "玩家1234"},         {"username", "sms.user"}, {"password", "longenough"},
              {"verificationPurpose", "login"}, {"role", "user"}};
  auto made = sandbox.post("/api/auth/register", reg);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json["user"]["name"], "玩家1234");
  reg["username"] = "sms.user2";
  // A second registration with the same challenge and phone is refused, even under a new user
  // name.
  EXPECT_EQ(sandbox.post("/api/auth/register", reg).status, 409);
}

TEST_F(AuthTest, DevAccountsAndDevLogin) {
  auto list = sandbox.get("/api/dev/accounts");
  ASSERT_TRUE(list.json.is_array());
  // The sandbox seeds exactly four accounts, and each can be signed in by name and role without a
  // password.
  ASSERT_EQ(list.json.size(), 4u);
  for (const auto& a : list.json) {
    EXPECT_TRUE(a.contains("username") && a.contains("name") && a.contains("role"));
    auto r = sandbox.post("/api/dev/login", {{"username", a["username"]}, {"role", a["role"]}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["user"]["username"], a["username"]);
  }
  EXPECT_EQ(sandbox.post("/api/dev/login", {{"username", "nobody"}, {"role", "user"}}).status, 404);
  auto token = sandbox.post("/api/dev/login", {{"username", "worker01"}, {"role", "worker"}}).json["token"];
  // Dev login with the worker role still leaves the session in the user workspace.
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(token)).json["currentRole"], "user");
}

TEST(AuthModeTest, ControlEndpointsExistOnlyInSandboxMode) {
  auto options = sandboxOptions();
  // With sandbox mode off, the health endpoint reports it and the control endpoints answer 404.
  options.sandbox = false;
  Sandbox plain(options);
  EXPECT_EQ(plain.get("/api/health").json["sandbox"], false);
  EXPECT_EQ(plain.get("/api/dev/accounts").status, 404);
  EXPECT_EQ(plain.post("/api/dev/login", {{"username", "player01"}}).status, 404);
  // Outside sandbox mode the code is never shown.
  auto r = plain.post("/api/auth/sms/challenge", {{"phone", "13800000001"}, {"role", "user"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.json.contains("testCode"));
}

}  // namespace
}  // namespace orvex::test
