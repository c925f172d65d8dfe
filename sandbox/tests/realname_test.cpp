// Real-name verification as a worker's client and the simulated identity provider see it:
// the ID check, every status an attempt passes through, one attempt per requestId (also when
// the answer to its creation was lost), and no clear ID number anywhere it could leak.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "market_fixture.h"
#include "realname/realname.h"

namespace orvex::test {
namespace {

// Exercises real-name verification for workers against the sandbox's simulated identity provider.
// It covers ID number checking, the attempt lifecycle from filing through QR scan to a decision,
// expiry, restart, slow provider states, back-office overrides, replays of one requestId, and that
// the clear ID number and name never appear in answers or stored files. Helpers create a worker
// with verification cleared, build a filing whose name carries surrounding spaces, and play the
// phone's part by opening the QR address and posting a face-check result with the sandbox's own
// origin. kNumber passes the length, digit and check-digit rules, and it is the value searched for
// in the leak test.
const std::string kNumber = "11010519491231002X";

// Sets the verified flag directly through the workers service in a committed transaction, so tests
// start from unverified without going through a filing.
void setVerified(Sandbox& s, const Person& worker, bool verified) {
  auto tx = s.app().database().begin();
  s.app().market().workers().setRealnameVerified(tx.connection(), *store::AccountId::parse(worker.id), verified);
  tx.commit();
}

// A worker with the deposit paid but not yet verified.
Person newcomer(Sandbox& s, Market& m, const std::string& username) {
  // Clearing verification on a Market worker leaves real-name as the thing to test.
  auto w = m.worker(username, "新打手" + username);
  setVerified(s, w, false);
  return w;
}

Json filing(const std::string& requestId, const std::string& number = kNumber) {
  // The name is padded with spaces, and answers show it trimmed and masked as 张**.
  return {{"realName", " 张三丰 "}, {"idNumber", number}, {"consent", true}, {"requestId", requestId}};
}

// Returns the worker's current verification state, including status, masked fields and qrUrl.
Reply state(Sandbox& s, const Person& w) { return s.get("/api/worker/realname", w.headers()); }

// Opens the QR code's address as the phone would and presses a face-check button there.
Reply scan(Sandbox& s, const Person& w, const Json& st, const std::string& result) {
  // The qrUrl answer's content is the absolute address the QR code encodes, and it must point at
  // this sandbox's /realname/scan/ page.
  auto qr = s.get(st["qrUrl"].get<std::string>(), w.headers());
  EXPECT_EQ(qr.status, 200) << qr.body;
  std::string address = qr.json["content"];
  std::string prefix = "http://127.0.0.1:" + std::to_string(s.port());
  EXPECT_EQ(address.rfind(prefix + "/realname/scan/", 0), 0u) << address;
  // Strips the scheme, host and port so the sandbox client can request the path.
  std::string path = address.substr(prefix.size());
  auto page = s.get(path);
  EXPECT_EQ(page.status, 200);
  // The page shows the face-check action and only the masked name.
  EXPECT_NE(page.body.find("通过人脸验证"), std::string::npos);
  EXPECT_NE(page.body.find("张**"), std::string::npos);
  // Posts with the sandbox's own origin; the pass test shows that another site's origin is refused
  // with 403.
  return s.send("POST", path + "/" + result, "", {{"Origin", prefix}});
}

TEST(RealnameTest, IdNumbersAreCheckedByLengthDigitsAndCheckDigit) {
  struct Case {
    std::string number;
    std::string problem;  // part of the message; "" when valid
  } cases[] = {
      {"11010519491231002X", ""},
      {"110101199003074477", ""},
      {"1101051949123100", "18位"},
      {"11010519491231002XX", "18位"},
      {"110105194912310021", "GB 11643"},
      {"11010519491231002Y", "最后一位为数字或X"},
      {"1101051949123A002X", "前17位须为数字"},
  };
  for (const auto& c : cases) {
    auto problem = realname::idNumberProblem(c.number);
    // Valid numbers give an empty string, and invalid ones give a message containing the listed
    // fragment, such as the 18-digit rule or the GB 11643 check digit.
    if (c.problem.empty()) EXPECT_EQ(problem, "") << c.number;
    else EXPECT_NE(problem.find(c.problem), std::string::npos) << c.number << ": " << problem;
  }

  Sandbox s;
  Market m(s);
  auto w = newcomer(s, m, "rn_ids");
  // The service reads the number as the form sends it: spaces dropped, a lower-case x upper-cased.
  auto bad = s.post("/api/worker/realname", filing("rn-bad", "110105194912310021"), w.headers());
  // A number with a wrong check digit and one that is too short are refused with 422 and the
  // matching message. Nothing is created, so the state stays unverified.
  EXPECT_EQ(bad.status, 422);
  EXPECT_NE(bad.body.find("校验位"), std::string::npos) << bad.body;
  auto shortOne = s.post("/api/worker/realname", filing("rn-short", "11010519491231"), w.headers());
  EXPECT_EQ(shortOne.status, 422);
  EXPECT_NE(shortOne.body.find("18位"), std::string::npos) << shortOne.body;
  auto noConsent = filing("rn-consent");
  noConsent["consent"] = false;
  // A filing with consent false is refused too.
  EXPECT_EQ(s.post("/api/worker/realname", noConsent, w.headers()).status, 422);
  EXPECT_EQ(state(s, w).json["status"], "unverified");

  // A space inside the number and a lower-case x are accepted, because the service normalizes the
  // number before checking it. The mask keeps the first three and last four characters:
  // 110***********002X.
  auto ok = s.post("/api/worker/realname", filing("rn-ok", "110105 19491231002x"), w.headers());
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json["status"], "pending");
  EXPECT_EQ(ok.json["maskedId"], "110***********002X");
  EXPECT_EQ(ok.json["maskedName"], "张**");
}

TEST(RealnameTest, ScanningAndPassingMakesTheWorkerAbleToTakeOrders) {
  Sandbox s;
  Market m(s);
  auto w = newcomer(s, m, "rn_pass");
  auto before = state(s, w);
  EXPECT_EQ(before.json["status"], "unverified");
  EXPECT_FALSE(before.json["canAcceptOrders"].get<bool>());
  EXPECT_TRUE(before.json["configured"].get<bool>());

  auto created = s.post("/api/worker/realname", filing("rn-1"), w.headers());
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.json["status"], "pending");
  EXPECT_FALSE(created.json["verified"].get<bool>());
  EXPECT_TRUE(created.json["attemptId"].is_string());
  EXPECT_TRUE(created.json["expiresAt"].is_string());
  // A created attempt carries attemptId, expiresAt and a retryAfter of 5.
  EXPECT_EQ(created.json["retryAfter"], 5);

  // Only the worker's own page may post the face check; another site may not.
  auto qr = s.get(created.json["qrUrl"].get<std::string>(), w.headers());
  // Cuts the scheme, host and port by their length to get the scan path.
  std::string path = qr.json["content"].get<std::string>().substr(std::string("http://127.0.0.1:").size() +
                                                                   std::to_string(s.port()).size());
  // A post whose Origin is another site is refused, and the attempt stays pending.
  EXPECT_EQ(s.send("POST", path + "/pass", "", {{"Origin", "http://attacker.example"}}).status, 403);
  EXPECT_EQ(state(s, w).json["status"], "pending");

  auto passed = scan(s, w, created.json, "pass");
  EXPECT_EQ(passed.status, 200) << passed.body;
  auto after = state(s, w).json;
  EXPECT_EQ(after["status"], "verified");
  EXPECT_TRUE(after["verified"].get<bool>());
  // Passing turns canAcceptOrders from false to true and withdraws the QR.
  EXPECT_TRUE(after["canAcceptOrders"].get<bool>()) << after.dump();
  EXPECT_EQ(after["maskedId"], "110***********002X");
  EXPECT_TRUE(after["verifiedAt"].is_string());
  EXPECT_TRUE(after["qrUrl"].is_null());
  // The page now tells the phone the attempt is over and offers no button.
  auto again = s.send("POST", path + "/fail", "", {{"Origin", "http://127.0.0.1:" + std::to_string(s.port())}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(s.post("/api/worker/realname", filing("rn-2"), w.headers()).status, 409);
}

TEST(RealnameTest, FailedExpiredAndRestartedAttemptsLeaveRoomForANewFiling) {
  Sandbox s;
  Market m(s);
  auto w = newcomer(s, m, "rn_paths");

  auto first = s.post("/api/worker/realname", filing("rn-f"), w.headers());
  ASSERT_EQ(first.status, 200) << first.body;
  // A failed face check ends the attempt with a message and no QR, and a new filing under a new
  // requestId is then allowed.
  EXPECT_EQ(scan(s, w, first.json, "fail").status, 200);
  auto failed = state(s, w).json;
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_FALSE(failed["verified"].get<bool>());
  EXPECT_TRUE(failed["qrUrl"].is_null());
  EXPECT_NE(failed["message"].get<std::string>(), "");

  auto second = s.post("/api/worker/realname", filing("rn-e"), w.headers());
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_NE(second.json["attemptId"], first.json["attemptId"]);
  // The attempt is pending at 29 minutes and expired by 31, so its lifetime ends in between; its
  // QR address then answers 409.
  m.advance(29 * 60);
  EXPECT_EQ(state(s, w).json["status"], "pending");
  m.advance(2 * 60);
  EXPECT_EQ(state(s, w).json["status"], "expired");
  EXPECT_EQ(s.get(second.json["qrUrl"].get<std::string>(), w.headers()).status, 409);

  auto third = s.post("/api/worker/realname", filing("rn-r"), w.headers());
  ASSERT_EQ(third.status, 200) << third.body;
  // While rn-r is pending, a second filing is refused. That refusal does not bind rn-r2, so the
  // same requestId files successfully after the restart.
  EXPECT_EQ(s.post("/api/worker/realname", filing("rn-r2"), w.headers()).status, 409);
  Json restart = {{"attemptId", third.json["attemptId"]}, {"consent", true}};
  // Restart ends the pending attempt and returns the worker to unverified with no attempt;
  // repeating it with the same body still gives 200.
  auto restarted = s.post("/api/worker/realname/restart", restart, w.headers());
  ASSERT_EQ(restarted.status, 200) << restarted.body;
  EXPECT_EQ(restarted.json["status"], "unverified");
  EXPECT_TRUE(restarted.json["attemptId"].is_null());
  EXPECT_EQ(s.post("/api/worker/realname/restart", restart, w.headers()).status, 200);
  // The ended attempt can no longer be passed, not even by the back office.
  EXPECT_EQ(s.post("/api/dev/realname/" + third.json["attemptId"].get<std::string>() + "/pass", Json::object()).status,
            409);
  EXPECT_EQ(s.post("/api/worker/realname", filing("rn-r2"), w.headers()).json["status"], "pending");

  // The back-office list returns every attempt, newest first: the new pending one, then ended,
  // expired and failed.
  auto list = s.get("/api/dev/realname?workerId=" + w.id).json;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1]["status"], "ended");
  EXPECT_EQ(list[2]["status"], "expired");
  EXPECT_EQ(list[3]["status"], "failed");
}

TEST(RealnameTest, WaitingStatusesSettleThroughRefresh) {
  Sandbox s;
  Market m(s);
  auto w = newcomer(s, m, "rn_slow");
  // With both slow flags set, the provider issues no QR at filing and makes no decision at scan;
  // refresh asks it again.
  ASSERT_EQ(s.put("/api/dev/realname/provider", {{"slowStart", true}, {"slowResult", true}}).status, 200);

  auto created = s.post("/api/worker/realname", filing("rn-s"), w.headers());
  ASSERT_EQ(created.status, 200) << created.body;
  // initializing has no QR yet; the first refresh issues one and moves the attempt to pending.
  EXPECT_EQ(created.json["status"], "initializing");
  EXPECT_TRUE(created.json["qrUrl"].is_null());
  Json ask = {{"attemptId", created.json["attemptId"]}};
  auto issued = s.post("/api/worker/realname/refresh", ask, w.headers());
  EXPECT_EQ(issued.json["status"], "pending");
  ASSERT_TRUE(issued.json["qrUrl"].is_string()) << issued.body;

  EXPECT_EQ(scan(s, w, issued.json, "pass").status, 200);
  // The scan was posted, but the slow result leaves the attempt unknown until a refresh settles it
  // as verified.
  EXPECT_EQ(state(s, w).json["status"], "unknown");
  auto settled = s.post("/api/worker/realname/refresh", ask, w.headers());
  EXPECT_EQ(settled.json["status"], "verified") << settled.body;

  // The back office can hold an attempt as unknown too, then decide it.
  auto other = newcomer(s, m, "rn_await");
  auto pending = s.post("/api/worker/realname", filing("rn-a"), other.headers());
  std::string id = pending.json["attemptId"];
  // await holds an attempt as unknown and expire ends it, and both answer with the new status.
  EXPECT_EQ(s.post("/api/dev/realname/" + id + "/await", Json::object()).json["status"], "unknown");
  EXPECT_EQ(state(s, other).json["status"], "unknown");
  EXPECT_EQ(s.post("/api/dev/realname/" + id + "/expire", Json::object()).json["status"], "expired");
  // Nobody but the owner may ask about an attempt.
  EXPECT_EQ(s.post("/api/worker/realname/refresh", {{"attemptId", id}}, w.headers()).status, 404);
  EXPECT_EQ(s.get("/api/worker/realname/qr/" + id, w.headers()).status, 404);

  // When the provider is unconfigured, the state reports configured false and filing is refused
  // with 409 and 认证服务暂未配置完成.
  ASSERT_EQ(s.put("/api/dev/realname/provider", {{"configured", false}}).status, 200);
  auto unconfigured = state(s, other).json;
  EXPECT_FALSE(unconfigured["configured"].get<bool>());
  auto refused = s.post("/api/worker/realname", filing("rn-c"), other.headers());
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.find("认证服务暂未配置完成"), std::string::npos);
}

TEST(RealnameTest, ARequestIdAnswersTheSameAttemptEvenAfterALostAnswer) {
  Sandbox s;
  Market m(s);
  auto w = newcomer(s, m, "rn_drop");
  // Registers a drop-after fault for this route: the request is handled but its answer is not
  // delivered, so the client sees status 0.
  ASSERT_EQ(s.post("/api/dev/faults", {{"method", "POST"}, {"path", "/api/worker/realname"}, {"kind", "drop-after"}})
                .status,
            201);
  auto lost = s.post("/api/worker/realname", filing("rn-lost"), w.headers());
  EXPECT_EQ(lost.status, 0);

  // The state endpoint shows the attempt that the lost answer would have described.
  auto found = state(s, w).json;
  EXPECT_EQ(found["status"], "pending");
  ASSERT_TRUE(found["attemptId"].is_string());
  // Repeating the filing with the same requestId returns that attempt rather than a new one.
  auto repeated = s.post("/api/worker/realname", filing("rn-lost"), w.headers());
  ASSERT_EQ(repeated.status, 200) << repeated.body;
  EXPECT_EQ(repeated.json["attemptId"], found["attemptId"]);
  // Another filing under the same id is refused rather than taken for the first.
  auto changed = filing("rn-lost");
  changed["realName"] = "李四";
  // The same requestId with a different name is refused with 409, and the list still holds one
  // attempt.
  EXPECT_EQ(s.post("/api/worker/realname", changed, w.headers()).status, 409);
  EXPECT_EQ(s.get("/api/dev/realname?workerId=" + w.id).json.size(), 1u);

  // After a decision the same requestId still answers that attempt, never a second one.
  std::string id = found["attemptId"];
  // After a failed decision, the replay answers failed with the same attempt id and still creates
  // no new attempt.
  ASSERT_EQ(s.post("/api/dev/realname/" + id + "/fail", Json::object()).status, 200);
  auto replay = s.post("/api/worker/realname", filing("rn-lost"), w.headers());
  EXPECT_EQ(replay.json["status"], "failed");
  EXPECT_EQ(replay.json["attemptId"], id);
  EXPECT_EQ(s.get("/api/dev/realname?workerId=" + w.id).json.size(), 1u);

  auto player = m.player("rn_player", "玩家");
  // Only workers may file, so a player gets 403.
  EXPECT_EQ(s.post("/api/worker/realname", filing("rn-p"), player.headers()).status, 403);
}

// Reads a whole file as bytes, so binary database files can be searched for text.
std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(RealnameTest, TheClearNumberIsNeverAnsweredNorStored) {
  // A directory named after the process id keeps this run's database apart from other runs, and
  // options.db puts the sandbox's store there.
  auto dir = std::filesystem::temp_directory_path() / ("orvex-rn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto options = sandboxOptions();
  options.db = (dir / "sandbox.db").string();
  std::string answers;
  {
    Sandbox s(options);
    Market m(s);
    auto w = newcomer(s, m, "rn_mask");
    auto created = s.post("/api/worker/realname", filing("rn-m"), w.headers());
    ASSERT_EQ(created.status, 200) << created.body;
    answers += created.body;
    answers += s.get(created.json["qrUrl"].get<std::string>(), w.headers()).body;
    answers += s.post("/api/worker/realname", filing("rn-m"), w.headers()).body;
    answers += state(s, w).body;
    answers += s.get("/api/dev/realname?workerId=" + w.id).body;
    answers += scan(s, w, created.json, "pass").body;
    answers += state(s, w).body;
    answers += s.get("/api/workspace", w.headers()).body;
    answers += s.get("/api/workers", w.headers()).body;
  }
  std::string stored;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) stored += fileText(entry.path());
  std::filesystem::remove_all(dir);
  // The directory must have content, or the searches for clear values below would pass without
  // checking anything.
  ASSERT_FALSE(stored.empty());
  // The masked form must appear, which shows the answers really include the verification data.
  ASSERT_NE(answers.find("110***********002X"), std::string::npos);
  // Neither the full number, a ten-digit run from inside it, nor the clear name may appear in any
  // answer or any stored byte.
  for (const std::string& clear : {kNumber, std::string("1949123100"), std::string("张三丰")}) {
    EXPECT_EQ(answers.find(clear), std::string::npos) << clear;
    EXPECT_EQ(stored.find(clear), std::string::npos) << clear;
  }
}

}  // namespace
}  // namespace orvex::test
