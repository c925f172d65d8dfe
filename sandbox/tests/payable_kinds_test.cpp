// Membership and gift payments settle through the ledger: the membership level is granted
// once per paid attempt, a gift creates its record and credits the worker's net share held
// for 72 hours; a retried request moves nothing twice.
#include <gtest/gtest.h>

#include "ledger/ledger.h"
#include "market_fixture.h"

namespace orvex::test {
namespace {

// Confirms an attempt as the provider would, through the dev endpoint, using the id from the
// attempt's reply; the tests call it twice on one attempt to show a repeated confirmation changes
// nothing.
Reply pay(Sandbox& s, const Reply& attempt) {
  return s.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay");
}

TEST(PayableKindsTest, MembershipIsGrantedForThePaidPlanAndExtendedByTheNext) {
  Sandbox s;
  Market m(s);
  auto player = m.player("member_player", "会员玩家");
  // Each call adds a fresh requestId, so every purchase, refused or not, counts as a new request
  // rather than a retry of an earlier one.
  auto buy = [&](Json plan) {
    plan["kind"] = "membership";
    plan["channel"] = "alipay";
    plan["requestId"] = nextRequestId();
    return s.post("/api/channels/payments", plan, player.headers());
  };
  // The first two refusals carry stale expectations (1800 cents against the 1900 price, or plan
  // version 2), so they get 409; level 4 and a missing level get 422 instead.
  struct Refusal {
    Json body;
    int status;
  } refusals[] = {
      {{{"level", 1}, {"expectedCents", 1800}}, 409},                        // price moved
      {{{"level", 1}, {"expectedCents", 1900}, {"expectedPlan", 2}}, 409},   // plan version moved
      {{{"level", 4}, {"expectedCents", 1900}}, 422},
      {{{"expectedCents", 1900}}, 422},
  };
  for (const auto& r : refusals) {
    auto reply = buy(r.body);
    EXPECT_EQ(reply.status, r.status) << r.body.dump() << ": " << reply.body;
    EXPECT_TRUE(hasDetail(reply));
  }
  auto promotions = [&] { return s.get("/api/promotions", player.headers()).json; };
  // None of the refusals above granted a membership, since the player still has none here.
  EXPECT_TRUE(promotions()["membership"].is_null());
  // Snapshot of the platform fee account, so the later difference counts only this test's
  // purchases.
  const auto feesBefore = balance(s, ledger::kPlatformFees, "");

  // These expectations match plan 1 as priced: 1900 cents for 30 days.
  auto attempt = buy({{"level", 1}, {"expectedCents", 1900}, {"expectedPlan", 1}, {"expectedDurationDays", 30}});
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  EXPECT_EQ(attempt.json["kind"], "membership");
  // Nothing is granted before the provider confirms.
  EXPECT_TRUE(promotions()["membership"].is_null());
  ASSERT_EQ(pay(s, attempt).json["state"], "paid");
  auto granted = promotions()["membership"];
  ASSERT_TRUE(granted.is_object()) << promotions().dump();
  EXPECT_EQ(granted["level"], 1);
  EXPECT_EQ(granted["source"], "purchase");
  std::string firstExpiry = granted["expires_at"];
  // A second confirmation of the same attempt grants nothing more.
  ASSERT_EQ(pay(s, attempt).json["state"], "paid");
  EXPECT_EQ(promotions()["membership"]["expires_at"], firstExpiry);

  // The second purchase omits the plan and duration expectations and is still accepted; it moves
  // the expiry later than the first grant's.
  auto again = buy({{"level", 1}, {"expectedCents", 1900}});
  ASSERT_EQ(pay(s, again).json["state"], "paid");
  EXPECT_GT(promotions()["membership"]["expires_at"].get<std::string>(), firstExpiry);
  // 3800 is two paid attempts of 1900 each, so the repeated confirmation of the first attempt
  // charged nothing extra.
  EXPECT_EQ(balance(s, ledger::kPlatformFees, "") - feesBefore, 3800);
  EXPECT_TRUE(m.ledger()["ok"].get<bool>()) << m.ledger().dump();
}

TEST(PayableKindsTest, AChannelGiftCreditsTheWorkersNetShareAfterTheHold) {
  Sandbox s;
  Market m(s);
  auto player = m.player("gift_player", "送礼玩家");
  auto worker = m.worker("gift_worker", "收礼打手");
  // Two roses at an expected 5.2 yuan each price the attempt at 1040 cents.
  Json gift = {{"giftId", "gift-rose"}, {"recipient", "收礼打手"}, {"quantity", 2},
               {"message", "谢谢"},      {"payment", "支付宝"},     {"expectedPrice", 5.2}};
  // An expectedPrice of 5 no longer matches the current price, so the attempt is refused with 409
  // before anything is created.
  auto stale = gift;
  stale["expectedPrice"] = 5;
  EXPECT_EQ(s.post("/api/channels/payments",
                   {{"kind", "gift"}, {"channel", "alipay"}, {"requestId", nextRequestId()}, {"gift", stale}},
                   player.headers())
                .status,
            409);
  // An unknown recipient name gets 404.
  auto nobody = gift;
  nobody["recipient"] = "不存在的打手";
  EXPECT_EQ(s.post("/api/channels/payments",
                   {{"kind", "gift"}, {"channel", "alipay"}, {"requestId", nextRequestId()}, {"gift", nobody}},
                   player.headers())
                .status,
            404);

  const auto feesBefore = balance(s, ledger::kPlatformFees, "");
  auto attempt = s.post("/api/channels/payments",
                        {{"kind", "gift"}, {"channel", "alipay"}, {"requestId", nextRequestId()}, {"gift", gift}},
                        player.headers());
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  EXPECT_EQ(attempt.json["amountCents"], 1040);
  auto records = [&](const Person& who) { return s.get("/api/gifts", who.headers()).json["records"]; };
  EXPECT_TRUE(records(player).empty());  // unpaid: no record shows yet
  ASSERT_EQ(pay(s, attempt).json["state"], "paid");

  auto sent = records(player);
  ASSERT_EQ(sent.size(), 1u) << sent.dump();
  EXPECT_EQ(sent[0]["status"], "已送达");
  EXPECT_EQ(sent[0]["payment"], "支付宝");
  EXPECT_EQ(sent[0]["quantity"], 2);
  EXPECT_EQ(records(worker).size(), 1u);
  // 10.40 paid, the platform keeps 20%: 8.32 waits in settlement.
  EXPECT_EQ(balance(s, ledger::kWorkerSettling, worker.id), 832);
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 0);
  EXPECT_EQ(balance(s, ledger::kPlatformFees, "") - feesBefore, 208);
  // After 71 hours the net share is still held; one more hour reaches the 72-hour hold and moves
  // all 832 cents from settling to withdrawable.
  m.advance(71 * 3600);
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 0);
  m.advance(3600);
  EXPECT_EQ(balance(s, ledger::kWorkerSettling, worker.id), 0);
  EXPECT_EQ(balance(s, ledger::kWorkerWithdrawable, worker.id), 832);
  EXPECT_TRUE(m.ledger()["ok"].get<bool>()) << m.ledger().dump();
}

TEST(PayableKindsTest, ABalanceGiftIsPaidOnceForOneRequest) {
  Sandbox s;
  Market m(s);
  auto player = m.player("wallet_gift_player", "余额送礼");
  auto worker = m.worker("wallet_gift_worker", "余额收礼");
  // Three candies at 1.00 yuan cost 300 cents, paid from the wallet; here expectedPrice is sent as
  // a string.
  Json gift = {{"giftId", "gift-candy"}, {"recipient", "余额收礼"}, {"quantity", 3},
               {"message", ""},          {"payment", "账户余额"},   {"expectedPrice", "1.00"},
               {"requestId", "gift-once"}};
  // With an empty wallet the gift is refused with 409 and the 余额不足 message.
  auto broke = s.post("/api/gift-records", gift, player.headers());
  EXPECT_EQ(broke.status, 409) << broke.body;
  EXPECT_NE(broke.body.find("余额不足"), std::string::npos);

  m.recharge(player, 500);
  // The paid attempt uses its own requestId, which both posts below share.
  gift["requestId"] = "gift-twice";
  auto first = s.post("/api/gift-records", gift, player.headers());
  ASSERT_EQ(first.status, 200) << first.body;
  // The identical request returns the same record: 500 minus 300 leaves 200 cents, one record
  // exists, and the worker's settling 240 is 80% of 300, so nothing moved twice.
  auto second = s.post("/api/gift-records", gift, player.headers());
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(first.json["id"], second.json["id"]);
  EXPECT_EQ(first.json["payment"], "账户余额");
  EXPECT_EQ(s.get("/api/wallet/balance", player.headers()).json["balanceCents"], 200);
  EXPECT_EQ(balance(s, ledger::kWorkerSettling, worker.id), 240);
  EXPECT_EQ(s.get("/api/gifts", player.headers()).json["records"].size(), 1u);
  // A worker cannot send one; a gift for oneself is refused.
  EXPECT_EQ(s.post("/api/gift-records", gift, worker.headers()).status, 403);
  // The ledger still balances after the refusals and the repeated request.
  EXPECT_TRUE(m.ledger()["ok"].get<bool>()) << m.ledger().dump();
}

}  // namespace
}  // namespace orvex::test
