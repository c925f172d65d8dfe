// The back office's decisions outside the order table: applications, real-name attempts,
// rewards and deductions with their appeals, notices and support replies, exit settlement.
// Each one moves its record once (a second try or an outdated revision changes nothing) and
// leaves the ledger check green.
#include <gtest/gtest.h>

#include "ledger/ledger.h"
#include "market_fixture.h"

namespace orvex::test {
namespace {

// Exact title match among the workspace notices. A failed workspace read records a failure and the
// function then returns false.
bool hasNotice(Sandbox& s, const Person& who, const std::string& title) {
  auto ws = s.get("/api/workspace", who.headers());
  EXPECT_EQ(ws.status, 200) << ws.body;
  for (const auto& n : ws.json["notices"])
    if (n["title"] == title) return true;
  return false;
}

// An application filed by the player, through the area's own insert.
void file(Sandbox& s, const Person& player, const std::string& id) {
  // Inserted straight through the applications store rather than an HTTP route, stamped with the
  // sandbox clock. The test below finds it at revision 1.
  applications::Application a;
  a.id = id;
  a.applicantId = *store::AccountId::parse(player.id);
  a.createdMs = s.app().clock().nowMs();
  a.details = {{"name", player.name}, {"service", "组队陪练"}};
  auto tx = s.app().database().begin();
  s.app().market().applications().insert(tx.connection(), a);
  tx.commit();
}

// Sets the flag directly in its own committed transaction. m.worker makes verified workers, so
// this is how a test reopens real-name filing.
void setVerified(Sandbox& s, const Person& worker, bool verified) {
  auto tx = s.app().database().begin();
  s.app().market().workers().setRealnameVerified(tx.connection(), *store::AccountId::parse(worker.id), verified);
  tx.commit();
}

TEST(OfficeTest, ReviewingAnApplicationGrantsTheWorkerRoleOnce) {
  Sandbox s;
  Market m(s);
  auto player = m.player("apply_player", "申请人");
  file(s, player, "AP-1");
  auto roles = [&] { return s.get("/api/auth/identities", Sandbox::bearer(player.token)).json["roles"]; };
  EXPECT_EQ(roles(), Json::array({"user"}));

  // Revision 7 does not match the application's current revision, so the approval answers 409 and
  // the roles stay unchanged.
  auto stale = s.post("/api/dev/applications/AP-1/approve", {{"revision", 7}});
  EXPECT_EQ(stale.status, 409) << stale.body;
  // A reason of only spaces counts as missing, so the service answers 422.
  auto noReason = s.post("/api/dev/applications/AP-1/return", {{"reason", "  "}});
  EXPECT_EQ(noReason.status, 422) << noReason.body;
  EXPECT_EQ(roles(), Json::array({"user"}));

  // A matching revision approves it once: the revision becomes 2, the worker role is added and a
  // notice is sent.
  auto approved = s.post("/api/dev/applications/AP-1/approve", {{"revision", 1}});
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(approved.json["status"], "已通过");
  EXPECT_EQ(approved.json["revision"], 2);
  EXPECT_EQ(roles(), Json::array({"user", "worker"}));
  EXPECT_TRUE(hasNotice(s, player, "打手入驻申请已通过"));
  // Decided once: neither approving again nor sending back changes it.
  EXPECT_EQ(s.post("/api/dev/applications/AP-1/approve", Json::object()).status, 409);
  EXPECT_EQ(s.post("/api/dev/applications/AP-1/return", {{"reason", "补充段位"}}).status, 409);
  // An unknown application and an unknown verb both answer 404.
  EXPECT_EQ(s.post("/api/dev/applications/NOPE/approve", Json::object()).status, 404);
  EXPECT_EQ(s.post("/api/dev/applications/AP-1/maybe", Json::object()).status, 404);
}

TEST(OfficeTest, SendingAnApplicationBackKeepsTheReason) {
  Sandbox s;
  Market m(s);
  auto player = m.player("return_player", "待补充");
  file(s, player, "AP-2");
  // Sending back keeps the reason as the review note and grants no role.
  auto back = s.post("/api/dev/applications/AP-2/return", {{"reason", "请补充段位截图"}});
  ASSERT_EQ(back.status, 200) << back.body;
  auto mine = s.get("/api/applications", player.headers()).json;
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["status"], "待补充");
  EXPECT_EQ(mine[0]["reviewNote"], "请补充段位截图");
  EXPECT_EQ(s.get("/api/auth/identities", Sandbox::bearer(player.token)).json["roles"], Json::array({"user"}));
}

TEST(OfficeTest, RealNameKeepsOnlyMaskedNumbersAndDecidesOnce) {
  Sandbox s;
  Market m(s);
  auto worker = m.worker("rn_worker", "实名打手");
  // Cleared so that the pass below is seen to set the flag.
  setVerified(s, worker, false);
  // Upper-case form of the number filed in lower case, used below to search the store.
  const std::string number = "11010519491231002X";
  Json filing = {{"workerId", worker.id}, {"realName", "张三丰"}, {"idNumber", "11010519491231002x"},
                 {"consent", true},       {"requestId", "rn-1"}};
  auto badChecksum = filing;
  // Same number with a different last character; refused with 422.
  badChecksum["idNumber"] = "110105194912310021";
  EXPECT_EQ(s.post("/api/dev/realname/attempts", badChecksum).status, 422);
  auto noConsent = filing;
  noConsent["consent"] = false;
  EXPECT_EQ(s.post("/api/dev/realname/attempts", noConsent).status, 422);

  auto attempt = s.post("/api/dev/realname/attempts", filing);
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  EXPECT_EQ(attempt.json["status"], "pending");
  // Only the first three and last four characters survive the mask, and the name keeps only its
  // first character.
  EXPECT_EQ(attempt.json["maskedId"], "110***********002X");
  EXPECT_EQ(attempt.json["maskedName"], "张**");
  // The same requestId answers the same attempt; another one waits for the first to end.
  EXPECT_EQ(s.post("/api/dev/realname/attempts", filing).json["attemptId"], attempt.json["attemptId"]);
  auto second = filing;
  second["requestId"] = "rn-2";
  EXPECT_EQ(s.post("/api/dev/realname/attempts", second).status, 409);
  {
    // Nowhere in the store is the number kept in clear.
    auto conn = s.app().database().lease();
    // Searches both masked columns for the hidden middle of the number and for the given name; no
    // row may match.
    auto st = conn->prepare("SELECT COUNT(*) FROM realname_attempts WHERE masked_id LIKE '%' || ? || '%' "
                            "OR masked_name LIKE '%三丰%'");
    st.bind(1, number.substr(3, 11));
    st.step();
    EXPECT_EQ(st.integer(0), 0);
  }

  std::string id = attempt.json["attemptId"];
  // A stale revision is refused, and the worker stays unverified.
  EXPECT_EQ(s.post("/api/dev/realname/" + id + "/pass", {{"revision", 9}}).status, 409);
  auto workerRow = [&] { return findBy(s.get("/api/workers", worker.headers()).json, "id", worker.id); };
  EXPECT_FALSE(workerRow()["realnameVerified"].get<bool>());
  auto passed = s.post("/api/dev/realname/" + id + "/pass", {{"revision", 1}});
  ASSERT_EQ(passed.status, 200) << passed.body;
  EXPECT_EQ(passed.json["status"], "verified");
  EXPECT_TRUE(workerRow()["realnameVerified"].get<bool>());
  EXPECT_TRUE(hasNotice(s, worker, "实名认证已通过"));
  // Once decided, failing answers 409; an unknown verb answers 404.
  EXPECT_EQ(s.post("/api/dev/realname/" + id + "/fail", Json::object()).status, 409);
  EXPECT_EQ(s.post("/api/dev/realname/" + id + "/approve", Json::object()).status, 404);

  // A failed attempt leaves the worker unverified and makes room for a new filing.
  auto other = m.worker("rn_worker2", "实名打手二");
  setVerified(s, other, false);
  filing["workerId"] = other.id;
  filing["requestId"] = "rn-3";
  auto failing = s.post("/api/dev/realname/attempts", filing);
  ASSERT_EQ(failing.status, 200) << failing.body;
  ASSERT_EQ(s.post("/api/dev/realname/" + failing.json["attemptId"].get<std::string>() + "/fail", Json::object()).json["status"],
            "failed");
  EXPECT_FALSE(findBy(s.get("/api/workers", other.headers()).json, "id", other.id)["realnameVerified"].get<bool>());
  filing["requestId"] = "rn-4";
  // After a failure, a filing under a new requestId is accepted, and the list then holds both
  // attempts.
  EXPECT_EQ(s.post("/api/dev/realname/attempts", filing).status, 200);
  EXPECT_EQ(s.get("/api/dev/realname?workerId=" + other.id).json.size(), 2u);
}

TEST(OfficeTest, RewardsDeductionsAndAnUpheldAppealMoveMoneyOnce) {
  Sandbox s;
  Market m(s);
  auto worker = m.worker("adj_worker", "奖扣打手");
  const std::string base = "/api/dev/workers/" + worker.id + "/adjustments";
  // Amounts are yuan strings; 50.00 becomes 5,000 withdrawable cents.
  auto reward = s.post(base, {{"kind", "奖励"}, {"amount", "50.00"}, {"reason", "好评奖励"}});
  ASSERT_EQ(reward.status, 200) << reward.body;
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 5000);

  struct Bad {
    Json body;
    int status;
  } bad[] = {
      {{{"kind", "扣款"}, {"amount", "80.00"}, {"reason", "超额"}}, 409},  // more than is withdrawable
      {{{"kind", "罚款"}, {"amount", "1.00"}, {"reason", "x"}}, 422},
      {{{"kind", "扣款"}, {"amount", "1.001"}, {"reason", "x"}}, 422},
      {{{"kind", "扣款"}, {"amount", "-5"}, {"reason", "x"}}, 422},
      {{{"kind", "扣款"}, {"amount", "5.00"}}, 422},
  };
  // Each bad body is refused with a detail: 80.00 exceeds the 50.00 withdrawable (409), and an
  // unknown kind, three decimals, a negative amount or a missing reason answer 422.
  for (const auto& b : bad) {
    auto r = s.post(base, b.body);
    EXPECT_EQ(r.status, b.status) << b.body.dump() << ": " << r.body;
    EXPECT_TRUE(hasDetail(r));
  }
  // An unknown worker answers 404, and the balance is still 5,000 after all the refusals.
  EXPECT_EQ(s.post("/api/dev/workers/999999/adjustments", {{"kind", "奖励"}, {"amount", "1.00"}, {"reason", "x"}}).status,
            404);
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 5000);

  // 5,000 − 3,000 leaves 2,000 cents withdrawable.
  auto deduction = s.post(base, {{"kind", "扣款"}, {"amount", "30.00"}, {"reason", "迟到"}});
  ASSERT_EQ(deduction.status, 200) << deduction.body;
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 2000);
  std::string id = deduction.json["id"];

  // The worker appeals once, from the worker workspace; a reward cannot be appealed.
  Json appealBody = {{"kind", "扣款申诉"}, {"target", id}, {"description", "当天网络故障"}, {"file", nullptr}};
  // Filed from the user workspace the appeal is refused, as is an appeal against a reward or a
  // second appeal on the same deduction.
  EXPECT_EQ(s.post("/api/requests", appealBody, Sandbox::bearer(worker.token, "user")).status, 409);  // wrong workspace
  auto rewardAppeal = appealBody;
  rewardAppeal["target"] = reward.json["id"];
  EXPECT_EQ(s.post("/api/requests", rewardAppeal, worker.headers()).status, 409);
  auto appeal = s.post("/api/requests", appealBody, worker.headers());
  ASSERT_EQ(appeal.status, 200) << appeal.body;
  EXPECT_EQ(s.post("/api/requests", appealBody, worker.headers()).status, 409);
  std::string request = appeal.json["id"];
  auto listed = findBy(s.get("/api/requests", worker.headers()).json, "id", request);
  EXPECT_EQ(listed["kind"], "扣款申诉");
  EXPECT_EQ(listed["status"], "待处理");

  // Resolving the appeal needs its decision; upholding it returns the deduction.
  EXPECT_EQ(s.post("/api/dev/requests/" + request + "/reply", {{"reply", "已核实"}}).status, 422);
  // Upholding returns the 3,000 cents, so 2,000 goes back to 5,000; a second uphold is refused and
  // moves nothing.
  auto upheld = s.post("/api/dev/requests/" + request + "/reply", {{"reply", "已核实，退回扣款"}, {"decision", "uphold"}});
  ASSERT_EQ(upheld.status, 200) << upheld.body;
  EXPECT_EQ(upheld.json["status"], "已解决");
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 5000);
  EXPECT_EQ(s.post("/api/dev/requests/" + request + "/reply", {{"reply", "再退一次"}, {"decision", "uphold"}}).status, 409);
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 5000);
  EXPECT_TRUE(hasNotice(s, worker, "扣款申诉成立"));
  EXPECT_TRUE(m.ledger()["ok"].get<bool>()) << m.ledger().dump();
}

TEST(OfficeTest, SupportRepliesAndNoticesReachOnlyTheirAudience) {
  Sandbox s;
  Market m(s);
  auto player = m.player("support_player", "求助玩家");
  auto worker = m.worker("support_worker", "公告打手");
  auto filed = s.post("/api/requests", {{"kind", "会话举报"}, {"target", "support:" + player.id},
                                        {"description", "不当言论 · 辱骂"}, {"file", nullptr}},
                      player.headers());
  ASSERT_EQ(filed.status, 200) << filed.body;
  // A qualification request filed from the player workspace is refused with 403.
  EXPECT_EQ(s.post("/api/requests", {{"kind", "资质审核"}, {"target", ""}, {"description", "资质类型：游戏段位"}},
                   player.headers())
                .status,
            403);
  std::string id = filed.json["id"];
  // A reply with a status keeps the request open; the revisions used next show it moved from 1 to
  // 2.
  auto progress = s.post("/api/dev/requests/" + id + "/reply", {{"reply", "正在核实"}, {"status", "处理中"}});
  ASSERT_EQ(progress.status, 200) << progress.body;
  // The stale revision 1 is refused; revision 2 is accepted and, with no status given, resolves
  // the request.
  EXPECT_EQ(s.post("/api/dev/requests/" + id + "/reply", {{"reply", "旧版本"}, {"revision", 1}}).status, 409);
  auto done = s.post("/api/dev/requests/" + id + "/reply", {{"reply", "已处理"}, {"revision", 2}});
  ASSERT_EQ(done.status, 200) << done.body;
  auto mine = findBy(s.get("/api/requests", player.headers()).json, "id", id);
  EXPECT_EQ(mine["status"], "已解决");
  EXPECT_EQ(mine["reply"], "已处理");
  // The worker filed nothing and sees none of the player's requests.
  EXPECT_TRUE(s.get("/api/requests", worker.headers()).json.empty());

  // A notice for the worker workspace reaches the worker but not the player; an accountId narrows
  // a notice to one account.
  auto notice = s.post("/api/dev/notices", {{"workspace", "worker"}, {"title", "打手规则更新"}, {"body", "新规则生效"}});
  ASSERT_EQ(notice.status, 200) << notice.body;
  EXPECT_TRUE(hasNotice(s, worker, "打手规则更新"));
  EXPECT_FALSE(hasNotice(s, player, "打手规则更新"));
  ASSERT_EQ(s.post("/api/dev/notices", {{"workspace", "user"}, {"title", "只给你"}, {"body", "x"}, {"accountId", player.id}})
                .status,
            200);
  EXPECT_TRUE(hasNotice(s, player, "只给你"));
  // An unknown workspace or an unknown position answers 422.
  EXPECT_EQ(s.post("/api/dev/notices", {{"workspace", "everyone"}, {"title", "x"}, {"body", "x"}}).status, 422);
  EXPECT_EQ(s.post("/api/dev/notices", {{"workspace", "user"}, {"title", "x"}, {"body", "x"}, {"position", "订单通知"}}).status,
            422);
}

TEST(OfficeTest, ExitSettlementEndsTheIdentityOnlyWhenNothingIsLeft) {
  Sandbox s;
  Market m(s);
  auto worker = m.worker("exit_worker", "注销打手");
  // Exit is refused while the deposit remains; the body names the deposit, and both roles stay.
  auto first = s.send("POST", "/api/dev/workers/" + worker.id + "/exit");
  EXPECT_EQ(first.status, 409) << first.body;
  EXPECT_NE(first.body.find("保证金"), std::string::npos) << first.body;
  EXPECT_EQ(s.get("/api/auth/identities", Sandbox::bearer(worker.token)).json["roles"], Json::array({"user", "worker"}));

  // The deposit leaves by a deduction here (its return is another flow); then nothing is left.
  ASSERT_EQ(s.post("/api/dev/workers/" + worker.id + "/adjustments",
                   {{"kind", "保证金扣款"}, {"amount", "200.00"}, {"reason", "违约"}})
                .status,
            200);
  // After the deposit deduction exit succeeds and removes the worker role; a second exit answers
  // 404.
  auto closed = s.send("POST", "/api/dev/workers/" + worker.id + "/exit");
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(s.get("/api/auth/identities", Sandbox::bearer(worker.token)).json["roles"], Json::array({"user"}));
  EXPECT_EQ(s.send("POST", "/api/dev/workers/" + worker.id + "/exit").status, 404);
  EXPECT_TRUE(m.ledger()["ok"].get<bool>());
}

}  // namespace
}  // namespace orvex::test
