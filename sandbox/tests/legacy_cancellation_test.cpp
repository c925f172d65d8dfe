// A paid order nobody accepted whose cancellation was left waiting in the review queue: the
// player continues it as the automatic refund through the original channel, exactly once.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

class LegacyCancellationTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("lc-player", "旧单玩家");
  Person worker = m.worker("lc-worker", "旧单打手");

  Json status(const std::string& id) { return sandbox.get("/api/orders/" + id + "/cancellation", player.headers()).json; }
  Reply reconcile(const std::string& id, const Person& who) {
    return sandbox.post("/api/orders/" + id + "/cancellation/reconcile", Json::object(), who.headers());
  }
  int refunds(const std::string& id) {
    int n = 0;
    for (const auto& h : sandbox.get("/api/channels/orders/" + id + "/history", player.headers()).json)
      n += h["operation"] == "refund";
    return n;
  }
  std::string legacyOrder() {
    auto id = m.createId(player);
    EXPECT_EQ(m.payByChannel(player, id).json["state"], "paid");
    auto old = sandbox.post("/api/dev/orders/" + id + "/legacy-cancel", {{"reason", "选错服务"}});
    EXPECT_EQ(old.status, 200) << old.body;
    EXPECT_EQ(old.json["status"], "售后中");
    return id;
  }
  void expectLedgerGreen(const std::string& step) {
    auto check = m.ledger();
    EXPECT_EQ(check["ok"], true) << step << ": " << check.dump();
  }
};

TEST_F(LegacyCancellationTest, ThePlayerContinuesTheRefundWithoutReviewOnceUnderALostAnswer) {
  auto id = legacyOrder();
  auto before = status(id);
  EXPECT_EQ(before["eligibility"]["legacyEligible"], true) << before.dump();
  EXPECT_EQ(before["eligibility"]["kind"], "automatic");
  EXPECT_EQ(before["eligibility"]["paid"], true);
  EXPECT_EQ(before["eligibility"]["canCancel"], false);
  EXPECT_TRUE(before["cancellation"].is_null());

  auto rule = sandbox.post("/api/dev/faults", {{"method", "POST"}, {"path", "/api/orders/*/cancellation/reconcile"},
                                               {"kind", "drop-after"}, {"times", 1}});
  ASSERT_EQ(rule.status, 201) << rule.body;
  EXPECT_EQ(reconcile(id, player).status, 0);
  // Asked again, the committed refund answers as it stands.
  auto again = reconcile(id, player);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["status"], "退款处理中");
  EXPECT_EQ(again.json["cancellation"]["kind"], "automatic");
  EXPECT_EQ(again.json["cancellation"]["state"], "refund_pending");
  EXPECT_EQ(status(id)["eligibility"]["legacyEligible"], false);
  // The review queue has nothing left to decide.
  EXPECT_EQ(sandbox.post("/api/dev/orders/" + id + "/aftersale", {{"decision", "refund"}}).status, 409);

  m.advance(60);
  auto done = m.order(id);
  EXPECT_EQ(done["status"], "已退款");
  EXPECT_EQ(status(id)["cancellation"]["state"], "refunded");
  EXPECT_EQ(refunds(id), 1);
  EXPECT_EQ(reconcile(id, player).json["status"], "已退款");
  EXPECT_EQ(refunds(id), 1);
  expectLedgerGreen("legacy refund");
}

TEST_F(LegacyCancellationTest, OnlyAReviewedCancellationOfAnUntakenPaidOrderQualifies) {
  // Unpaid or accepted orders cannot be put there.
  auto unpaid = m.createId(player);
  EXPECT_EQ(sandbox.post("/api/dev/orders/" + unpaid + "/legacy-cancel", Json::object()).status, 409);
  auto taken = m.createId(player);
  ASSERT_EQ(m.payByChannel(player, taken).json["state"], "paid");
  ASSERT_EQ(m.act(worker, taken, "accept").status, 200);
  EXPECT_EQ(sandbox.post("/api/dev/orders/" + taken + "/legacy-cancel", Json::object()).status, 409);

  // A cancellation after acceptance stays with the review.
  auto cancelled = m.act(player, taken, "cancel-order",
                         {{"expectedKind", "aftersale"}, {"reason", "选错服务"}, {"note", ""}, {"取消原因", "选错服务"},
                          {"补充说明", ""}});
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(status(taken)["eligibility"]["legacyEligible"], false);
  EXPECT_EQ(reconcile(taken, player).status, 409);

  // So does a refund request on an untaken order: it is not a cancellation.
  auto asked = m.createId(player);
  ASSERT_EQ(m.payByChannel(player, asked).json["state"], "paid");
  auto refund = m.act(player, asked, "refund", {{"退款原因", "其他原因"}, {"问题描述", "不想要了"}, {"files", Json::array()}});
  ASSERT_EQ(refund.status, 200) << refund.body;
  EXPECT_EQ(status(asked)["eligibility"]["legacyEligible"], false);
  EXPECT_EQ(reconcile(asked, player).status, 409);

  // Once the back office decided the old request, there is nothing to continue.
  auto decided = legacyOrder();
  ASSERT_EQ(sandbox.post("/api/dev/orders/" + decided + "/aftersale", {{"decision", "reject"}}).status, 200);
  EXPECT_EQ(status(decided)["eligibility"]["legacyEligible"], false);
  EXPECT_EQ(reconcile(decided, player).status, 409);

  // Someone else's legacy order is not theirs to continue.
  auto legacy = legacyOrder();
  auto stranger = m.player("lc-stranger", "路人");
  EXPECT_EQ(reconcile(legacy, stranger).status, 404);
  EXPECT_EQ(m.order(legacy)["status"], "售后中");
  EXPECT_EQ(refunds(legacy), 0);
  expectLedgerGreen("not eligible");
}

}  // namespace
}  // namespace orvex::test
