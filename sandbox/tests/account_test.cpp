// The account's own credentials and phone: each change is proven by SMS codes (to the bound
// phone, or to both numbers), and a refused change leaves the account as it was.
#include <gtest/gtest.h>

#include "harness.h"

namespace orvex::test {
namespace {

// A login token; its headers present it as a bearer for the user client.
struct Holder {
  std::string token;
  httplib::Headers headers() const { return Sandbox::bearer(token, "user"); }
};

// Creates the account directly in the database and commits before logging in, so login sees it.
// Every account gets the password "old-password-1" and the name "阿澈".
Holder account(Sandbox& s, const std::string& username, std::optional<std::string> phone) {
  auto& auth = s.app().auth();
  {
    auto tx = s.app().database().begin();
    auth.createAccount(tx.connection(), {.username = username, .name = "阿澈", .role = "user", .phone = phone,
                                         .passwordHash = auth::Auth::hashPassword("old-password-1")});
    tx.commit();
  }
  return {s.login(username, "old-password-1")};
}

// Asks for a code and reads it back from the control endpoint: {challengeId, code}.
std::pair<std::string, std::string> code(Sandbox& s, const Holder& h, const std::string& path, const Json& body,
                                         const std::string& phone) {
  // Matching challengeId values prove the code read back belongs to this request. The phone
  // argument is the full number the code went to, which can differ from the masked or prefixed
  // number in the body.
  auto r = s.post(path, body, h.headers());
  EXPECT_EQ(r.status, 200) << r.body;
  auto last = s.get("/api/dev/sms/last?phone=" + phone);
  EXPECT_EQ(last.json["challengeId"], r.json["challengeId"]) << last.body;
  return {r.json.value("challengeId", ""), last.json.value("code", "")};
}

TEST(AccountTest, CredentialsChangeNeedsTheCodeOfTheBoundPhone) {
  Sandbox s;
  auto h = account(s, "lin.che", "13800000011");
  // A second session for the same account, used later to show that other sessions end after the
  // change.
  auto other = s.login("lin.che", "old-password-1");

  auto info = s.get("/api/account/credentials", h.headers());
  EXPECT_EQ(info.json["maskedPhone"], "138****0011");
  EXPECT_EQ(info.json["username"], "lin.che");
  // The full number is never exposed, only the masked form.
  EXPECT_FALSE(info.json.contains("numberDigits"));

  // The code goes to the bound phone whatever the client shows; a stale masked number is refused.
  EXPECT_EQ(s.post("/api/account/credentials/challenge", {{"phone", "139****0000"}}, h.headers()).status, 409);
  auto [id, good] = code(s, h, "/api/account/credentials/challenge", {{"phone", "138****0011"}, {"role", "user"}},
                         "13800000011");
  EXPECT_EQ(s.get("/api/dev/sms/last?phone=13800000011").json["purpose"], "credentials");

  // Picked so it differs from the real code whatever that code is.
  std::string wrong = good == "000000" ? "111111" : "000000";
  // Each case has one bad part: a wrong code (400), or a username or password the rules refuse
  // (422). The same id and good code succeed later, so none of these refusals spends the code.
  struct Case {
    Json body;
    int status;
  } refused[] = {
      {{{"challengeId", id}, {"code", wrong}, {"username", "lin.new"}, {"password", "new-password-2"}}, 400},
      {{{"challengeId", id}, {"code", good}, {"username", "ab"}, {"password", "new-password-2"}}, 422},
      {{{"challengeId", id}, {"code", good}, {"username", "lin new"}, {"password", "new-password-2"}}, 422},
      {{{"challengeId", id}, {"code", good}, {"username", "12345"}, {"password", "new-password-2"}}, 422},
      {{{"challengeId", id}, {"code", good}, {"username", "mobile-9"}, {"password", "new-password-2"}}, 422},
      {{{"challengeId", id}, {"code", good}, {"username", "lin.new"}, {"password", "short"}}, 422},
      {{{"challengeId", id}, {"code", good}, {"username", "lin.new"}, {"password", 12345678}}, 422},
  };
  for (const auto& c : refused) {
    auto r = s.put("/api/account/credentials", c.body, h.headers());
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_TRUE(hasDetail(r)) << r.body;
  }
  // After all the refusals the username is unchanged.
  EXPECT_EQ(s.get("/api/account/credentials", h.headers()).json["username"], "lin.che");

  auto saved = s.put("/api/account/credentials",
                     {{"challengeId", id}, {"code", good}, {"username", "Lin.New"}, {"password", "new-password-2"}},
                     h.headers());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["username"], "Lin.New");
  // The code is spent; the old password and the other device's session are gone, this one stays.
  EXPECT_EQ(s.put("/api/account/credentials",
                  {{"challengeId", id}, {"code", good}, {"username", "again"}, {"password", "new-password-3"}},
                  h.headers())
                .status,
            400);
  EXPECT_EQ(s.post("/api/auth/login", {{"username", "lin.che"}, {"password", "old-password-1"}}).status, 401);
  // The name was saved as "Lin.New", yet login with "lin.new" succeeds, so login names match
  // without regard to case.
  EXPECT_EQ(s.post("/api/auth/login", {{"username", "lin.new"}, {"password", "new-password-2"}}).status, 200);
  EXPECT_EQ(s.get("/api/account/credentials", h.headers()).status, 200);
  // The other device's token is refused from now on.
  EXPECT_EQ(s.get("/api/account/credentials", Sandbox::bearer(other, "user")).status, 401);
}

TEST(AccountTest, ATakenNameOrAMissingPhoneIsRefused) {
  Sandbox s;
  account(s, "taken.name", "13800000021");
  auto h = account(s, "mine", "13800000022");
  auto [id, good] = code(s, h, "/api/account/credentials/challenge", {{"phone", "138****0022"}}, "13800000022");
  auto r = s.put("/api/account/credentials",
                 {{"challengeId", id}, {"code", good}, {"username", "TAKEN.name"}, {"password", "new-password-2"}},
                 h.headers());
  // "TAKEN.name" clashes with "taken.name", so taken names are compared without regard to case.
  EXPECT_EQ(r.status, 409) << r.body;

  auto bare = account(s, "no.phone", std::nullopt);
  EXPECT_FALSE(s.get("/api/account/credentials", bare.headers()).json.contains("maskedPhone"));
  // With no bound phone, a credentials code cannot be requested at all.
  EXPECT_EQ(s.post("/api/account/credentials/challenge", {{"phone", ""}}, bare.headers()).status, 409);
  // Without a bearer token the request fails with 401.
  EXPECT_EQ(s.get("/api/account/credentials").status, 401);
}

TEST(AccountTest, BindingAFirstPhoneNeedsOnlyTheNewNumbersCode) {
  Sandbox s;
  auto h = account(s, "first.bind", std::nullopt);
  // An account without a phone gets an empty object, with no maskedPhone key.
  EXPECT_EQ(s.get("/api/account/phone", h.headers()).json, Json::object());
  // With nothing bound, an old-number code cannot be requested.
  EXPECT_EQ(s.post("/api/account/phone/challenge/old", {{"phone", ""}, {"role", "user"}}, h.headers()).status, 409);
  EXPECT_EQ(s.post("/api/account/phone/challenge/new", {{"phone", "12345"}}, h.headers()).status, 422);
  // The "+86" prefix is accepted, and the code goes to the bare eleven-digit number.
  auto [id, good] = code(s, h, "/api/account/phone/challenge/new", {{"phone", "+8613900000031"}, {"role", "user"}},
                         "13900000031");
  // With no phone bound before, a null oldProof is enough.
  auto bound = s.put("/api/account/phone", {{"challengeId", id}, {"code", good}, {"oldProof", nullptr}}, h.headers());
  ASSERT_EQ(bound.status, 200) << bound.body;
  EXPECT_EQ(bound.json["maskedPhone"], "139****0031");
  EXPECT_EQ(s.get("/api/account/phone", h.headers()).json["maskedPhone"], "139****0031");
}

TEST(AccountTest, ChangingThePhoneNeedsCodesToBothNumbers) {
  Sandbox s;
  account(s, "owner.of.it", "13700000041");
  auto h = account(s, "changer", "13800000041");
  // A number bound to another account gets no code.
  EXPECT_EQ(s.post("/api/account/phone/challenge/new", {{"phone", "13700000041"}}, h.headers()).status, 409);
  // The account's own current number is refused as a new number too.
  EXPECT_EQ(s.post("/api/account/phone/challenge/new", {{"phone", "13800000041"}}, h.headers()).status, 409);

  // The old-number code goes to the bound phone; the empty phone in the body is not used.
  auto [oldId, oldCode] = code(s, h, "/api/account/phone/challenge/old", {{"phone", ""}, {"role", "user"}}, "13800000041");
  auto [newId, newCode] = code(s, h, "/api/account/phone/challenge/new", {{"phone", "13900000041"}}, "13900000041");
  std::string wrongOld = oldCode == "000000" ? "111111" : "000000";

  struct Case {
    Json body;
    int status;
  } refused[] = {
      {{{"challengeId", newId}, {"code", newCode}, {"oldProof", nullptr}}, 422},                    // no old proof
      {{{"challengeId", newId}, {"code", newCode}, {"oldProof", "x"}}, 422},                        // wrong type
      {{{"challengeId", newId}, {"code", newCode}, {"oldProof", {{"challengeId", oldId}, {"code", wrongOld}}}}, 400},
      {{{"challengeId", oldId}, {"code", oldCode}, {"oldProof", {{"challengeId", oldId}, {"code", oldCode}}}}, 400},
      // The new number's code offered as the old one's.
      {{{"challengeId", newId}, {"code", newCode}, {"oldProof", {{"challengeId", newId}, {"code", newCode}}}}, 400},
  };
  for (const auto& c : refused) {
    auto r = s.put("/api/account/phone", c.body, h.headers());
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
  }
  // None of the refused attempts changed the bound number.
  EXPECT_EQ(s.get("/api/account/phone", h.headers()).json["maskedPhone"], "138****0041");

  auto changed = s.put("/api/account/phone",
                       {{"challengeId", newId}, {"code", newCode}, {"oldProof", {{"challengeId", oldId}, {"code", oldCode}}}},
                       h.headers());
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json["maskedPhone"], "139****0041");
  // Both codes are spent: a replay changes nothing.
  auto replay = s.put("/api/account/phone",
                      {{"challengeId", newId}, {"code", newCode}, {"oldProof", {{"challengeId", oldId}, {"code", oldCode}}}},
                      h.headers());
  // The replay is refused with 409 and the number stays as changed.
  EXPECT_EQ(replay.status, 409) << replay.body;
  EXPECT_EQ(s.get("/api/account/phone", h.headers()).json["maskedPhone"], "139****0041");
}

}  // namespace
}  // namespace orvex::test
