// The player's money beyond orders: recharge tiers with their bonus and gift membership, the
// wallet history and its cursor, spending and the level it earns, coupons claimed, used once
// and given back by a cancelled order, and the test-only membership join.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

// Builds a recharge attempt with a fresh request id and the bonus and gift membership the caller
// expects; the service answers 409 when these do not match the tier for that amount.
Reply rechargeAttempt(Sandbox& s, const Person& p, std::int64_t cents, Json expectedBonus, Json expectedGift = Json()) {
  Json body = {{"kind", "recharge"}, {"channel", "wechat"}, {"amountCents", cents}, {"requestId", nextRequestId()}};
  if (!expectedBonus.is_discarded()) body["expectedBonusCents"] = expectedBonus;
  if (!expectedGift.is_discarded()) body["expectedGiftMembership"] = expectedGift;
  return s.post("/api/channels/payments", body, p.headers());
}

// The dev endpoint settles an open attempt by its id, standing in for the channel's payment
// callback.
Reply pay(Sandbox& s, const Reply& attempt) {
  return s.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay");
}

// The coupon flag is true only when an id is given, so an empty id quotes the plain ¥45 single
// practice package used throughout.
Json couponBody(const std::string& couponId) {
  return {{"serviceId", "practice-aim"}, {"packageName", "单人陪练"}, {"nick", "测试昵称"}, {"gameUid", "UID1"},
          {"server", "PC端 · QQ区"}, {"quantity", 1}, {"requiredWorkers", 1}, {"urgent", false},
          {"coupon", !couponId.empty()}, {"couponId", couponId}, {"desired", "平台推荐 · 更快接单"},
          {"when", "立即开始 · 支付后匹配"}, {"note", ""}};
}

// Lists every coupon, unavailable ones included with their reasons, and returns an empty Json when
// no coupon has that id.
Json couponOf(Sandbox& s, const Person& p, const std::string& id) {
  auto promotions = s.get("/api/promotions?includeFirstOrder=true&explainUnavailable=true", p.headers()).json;
  for (const auto& c : promotions["coupons"])
    if (c["id"] == id) return c;
  return Json();
}

TEST(WalletTest, ATierAmountBringsItsBonusAndMembershipAndOneCentMoreBringsNothing) {
  Sandbox s;
  Market m(s);
  auto player = m.player("tier_player", "档位玩家");
  auto wallet = s.get("/api/wallet", player.headers());
  ASSERT_EQ(wallet.status, 200) << wallet.body;
  // Only the count of tiers is checked here; the amounts used below are the ones the cases rely
  // on.
  ASSERT_GE(wallet.json["tiers"].size(), 3u);
  EXPECT_EQ(wallet.json["entries"], Json::array());
  EXPECT_TRUE(wallet.json["nextCursor"].is_null());

  // The offer as the wallet shows it is what creation checks.
  Json gift = {{"level", 1}, {"duration_days", 7}};
  // Each case misstates an offer: 20000 is a tier whose bonus is 1000, 20001 matches no tier, and
  // the 60000 tier brings an 8000 bonus plus the 7-day level 1 membership in gift.
  struct Case {
    const char* name;
    std::int64_t cents;
    Json bonus;
    Json gift;
    int status;
  } cases[] = {
      {"tier without its bonus", 20000, 0, Json(), 409},
      {"bonus where no tier is", 20001, 1000, Json(), 409},
      {"tier without its membership", 60000, 8000, Json(), 409},
      {"membership of another length", 60000, 8000, {{"level", 1}, {"duration_days", 30}}, 409},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rechargeAttempt(s, player, c.cents, c.bonus, c.gift).status, c.status) << c.name;

  // 20001 is not a tier amount, so it is accepted only with an expected bonus of 0 and no gift.
  auto plain = rechargeAttempt(s, player, 20001, 0, Json());
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(plain.json["bonusCents"], 0);
  ASSERT_EQ(pay(s, plain).json["state"], "paid");

  auto tier = rechargeAttempt(s, player, 60000, 8000, gift);
  ASSERT_EQ(tier.status, 200) << tier.body;
  EXPECT_EQ(tier.json["bonusCents"], 8000);
  EXPECT_EQ(tier.json["giftMembership"], gift);
  // While it is open the wallet's lookup finds it, and a second recharge waits for it.
  auto open = s.get("/api/channels/pending?kind=recharge&target=" + player.id, player.headers());
  ASSERT_EQ(open.json.size(), 1u);
  EXPECT_EQ(open.json[0]["giftMembership"], gift);
  // Even a correct 20000 with its 1000 bonus is refused while the 60000 attempt is still open.
  EXPECT_EQ(rechargeAttempt(s, player, 20000, 1000).status, 409);
  ASSERT_EQ(pay(s, tier).json["state"], "paid");

  wallet = s.get("/api/wallet", player.headers());
  // Principal is 20001 + 60000 = 80001, and 80001 plus the 8000 bonus gives a balance of 88001.
  EXPECT_EQ(wallet.json["principalCents"], 80001);
  EXPECT_EQ(wallet.json["bonusCents"], 8000);
  EXPECT_EQ(wallet.json["balanceCents"], 88001);
  ASSERT_EQ(wallet.json["entries"].size(), 2u);
  // Entries run newest first, so index 0 is the 60000 tier and index 1 the plain 20001.
  auto newest = wallet.json["entries"][0];
  EXPECT_EQ(newest["kind"], "recharge");
  EXPECT_EQ(newest["principalCents"], 60000);
  EXPECT_EQ(newest["bonusCents"], 8000);
  EXPECT_EQ(newest["reference"], tier.json["id"]);
  EXPECT_EQ(newest["giftMembership"], gift);
  EXPECT_TRUE(wallet.json["entries"][1]["giftMembership"].is_null());

  auto membership = s.get("/api/promotions", player.headers()).json["membership"];
  ASSERT_TRUE(membership.is_object());
  EXPECT_EQ(membership["level"], 1);
  EXPECT_EQ(membership["source"], "recharge");
  // A recharge is no spending.
  EXPECT_EQ(s.get("/api/profiles/spending", player.headers()).json["totalCents"], 0);
  EXPECT_EQ(m.ledger()["ok"], true) << m.ledger().dump();
}

TEST(WalletTest, ABalancePaymentSpendsTheBonusFirstAndTheHistoryShowsWhich) {
  Sandbox s;
  Market m(s);
  auto player = m.player("bonus_player", "赠送玩家");
  auto tier = rechargeAttempt(s, player, 20000, 1000);
  ASSERT_EQ(pay(s, tier).json["state"], "paid");
  auto id = m.createId(player);
  // The tier gives 20000 principal and 1000 bonus; the 4500 order takes all 1000 bonus first, then
  // 3500 principal, leaving 16500.
  auto paid = m.act(player, id, "payment", {{"channel", "wallet"}, {"expectedCents", 4500}});
  ASSERT_EQ(paid.status, 200) << paid.body;

  auto wallet = s.get("/api/wallet", player.headers()).json;
  EXPECT_EQ(wallet["bonusCents"], 0);
  EXPECT_EQ(wallet["principalCents"], 20000 - 3500);
  auto entry = wallet["entries"][0];
  EXPECT_EQ(entry["kind"], "order");
  EXPECT_EQ(entry["reference"], id);
  EXPECT_EQ(entry["bonusCents"], -1000);
  EXPECT_EQ(entry["principalCents"], -3500);
  // Spending counts the full 4500, bonus part included.
  EXPECT_EQ(s.get("/api/profiles/spending", player.headers()).json["totalCents"], 4500);
  EXPECT_EQ(m.ledger()["ok"], true) << m.ledger().dump();
}

TEST(WalletTest, TheHistoryPagesByItsCursorWithoutGapsOrRepeats) {
  Sandbox s;
  Market m(s);
  auto player = m.player("cursor_player", "翻页玩家");
  // Recharges 101 to 123 cents in order, so the newest entry is 123.
  for (int i = 1; i <= 23; ++i) m.recharge(player, 100 + i);
  auto first = s.get("/api/wallet", player.headers()).json;
  // A page holds 20 entries, 123 down to 104, and the cursor points past the last of them.
  ASSERT_EQ(first["entries"].size(), 20u);
  ASSERT_TRUE(first["nextCursor"].is_string());
  EXPECT_EQ(first["entries"][0]["principalCents"], 123);
  auto rest = s.get("/api/wallet?before=" + first["nextCursor"].get<std::string>(), player.headers()).json;
  // The second page holds the remaining 103, 102 and 101 with no cursor after it; tiers appear
  // only on the first page.
  ASSERT_EQ(rest["entries"].size(), 3u);
  EXPECT_TRUE(rest["nextCursor"].is_null());
  EXPECT_FALSE(rest.contains("tiers"));
  EXPECT_EQ(rest["entries"][0]["principalCents"], 103);
  EXPECT_EQ(rest["entries"][2]["principalCents"], 101);
  // A cursor that is not a positive integer, or is empty, gets 422.
  for (const char* bad : {"abc", "-1", "0", "1.5", ""})
    EXPECT_EQ(s.get(std::string("/api/wallet?before=") + bad, player.headers()).status, 422) << bad;
  // Another player's history is not theirs to page.
  auto other = m.player("cursor_other", "旁人");
  EXPECT_EQ(s.get("/api/wallet", other.headers()).json["entries"], Json::array());
}

TEST(WalletTest, SpendingEarnsALevelThatDiscountsTheNextQuote) {
  Sandbox s;
  Market m(s);
  auto player = m.player("spend_player", "消费玩家");
  auto spending = s.get("/api/profiles/spending", player.headers()).json;
  EXPECT_EQ(spending["totalCents"], 0);
  EXPECT_TRUE(spending["membershipProgress"]["level"].is_null());
  EXPECT_EQ(spending["membershipProgress"]["nextLevel"], 1);
  // Level 1 needs 100000 cents of spending.
  EXPECT_EQ(spending["membershipProgress"]["remainingCents"], 100000);

  m.recharge(player, 1'000'000);
  // 23 single practice orders of ¥45 reach ¥1035: level one.
  for (int i = 0; i < 23; ++i) {
    auto id = m.createId(player);
    ASSERT_EQ(m.act(player, id, "payment", {{"channel", "wallet"}, {"expectedCents", 4500}}).status, 200);
    // After the 22nd order spending is 22 × 4500 = 99000, still under 100000, so there is no
    // membership yet.
    if (i == 21) {
      auto before = s.get("/api/promotions", player.headers()).json["membership"];
      EXPECT_TRUE(before.is_null()) << before.dump();
    }
  }
  spending = s.get("/api/profiles/spending", player.headers()).json;
  EXPECT_EQ(spending["totalCents"], 103500);
  EXPECT_EQ(spending["membershipProgress"]["level"], 1);
  // 23 × 4500 = 103500; the next level is at 500000, leaving 396500.
  EXPECT_EQ(spending["membershipProgress"]["remainingCents"], 500000 - 103500);
  auto membership = s.get("/api/promotions", player.headers()).json["membership"];
  ASSERT_TRUE(membership.is_object());
  EXPECT_EQ(membership["source"], "spending");
  // A level earned by spending has no expiry date.
  EXPECT_TRUE(membership["expires_at"].is_null());
  auto quote = s.post("/api/catalog/quote", couponBody(""), player.headers()).json;
  EXPECT_EQ(quote["memberDiscountPercent"], 5);
  // Level 1 takes 5 percent: 4500 × 5 / 100 = 225, leaving 4275.
  EXPECT_EQ(quote["memberDiscountCents"], 225);
  EXPECT_EQ(quote["amountCents"], 4275);
}

TEST(WalletTest, ACouponIsClaimedUsedOnceAndComesBackWhenItsOrderIsCancelled) {
  Sandbox s;
  Market m(s);
  auto player = m.player("coupon_player", "用券玩家");
  auto claim = [&](const std::string& id) { return s.send("PUT", "/api/promotions/coupons/" + id + "/claim", {}, player.headers()); };
  EXPECT_EQ(claim("cp-nope").status, 404);
  EXPECT_EQ(claim("cp-double12").status, 409);  // ended yesterday
  EXPECT_EQ(couponOf(s, player, "cp-practice-10")["state"], "可领取");
  ASSERT_EQ(claim("cp-practice-10").status, 200);
  // Claiming a coupon already claimed is accepted again with 200 and leaves its state unchanged.
  ASSERT_EQ(claim("cp-practice-10").status, 200);  // claiming again changes nothing
  EXPECT_EQ(couponOf(s, player, "cp-practice-10")["state"], "可使用");

  // Quotes first, then creates the order with the quoted cents as yuan and a fresh request id; a
  // failed quote is returned as it is.
  auto create = [&](const std::string& couponId) {
    auto body = couponBody(couponId);
    auto quote = s.post("/api/catalog/quote", body, player.headers());
    if (quote.status != 200) return quote;
    body["expectedAmount"] = quote.json["amountCents"].get<std::int64_t>() / 100.0;
    body["requestId"] = nextRequestId();
    return s.post("/api/orders", body, player.headers());
  };
  auto first = create("cp-practice-10");
  ASSERT_EQ(first.status, 201) << first.body;
  // The coupon takes the ¥45 package down to ¥35.
  EXPECT_EQ(first.json["amount"], 35.0);
  std::string orderId = first.json["id"];
  auto used = couponOf(s, player, "cp-practice-10");
  EXPECT_EQ(used["state"], "已使用");
  EXPECT_EQ(used["usable"], false);
  EXPECT_EQ(used["usedOrderId"], orderId);
  EXPECT_EQ(used["blockedReason"], "已用于订单 " + orderId);
  // The coupon is now tied to the first order, so a second order with it is refused, and so is a
  // second claim.
  EXPECT_EQ(create("cp-practice-10").status, 409);  // used once only
  EXPECT_EQ(claim("cp-practice-10").status, 409);

  // The order is still unpaid, so the cancel is of the automatic kind and ends in 已取消 at once,
  // which releases the coupon.
  auto cancelled = m.act(player, orderId, "cancel-order",
                         {{"expectedKind", "automatic"}, {"reason", "选错服务"}, {"取消原因", "选错服务"}, {"补充说明", ""}});
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  ASSERT_EQ(cancelled.json["status"], "已取消");
  auto back = couponOf(s, player, "cp-practice-10");
  EXPECT_EQ(back["state"], "可使用");
  EXPECT_EQ(back["usable"], true);
  EXPECT_TRUE(back["usedOrderId"].is_null());
  // The released coupon can back a new order, and its used order id then points at that order.
  auto again = create("cp-practice-10");
  ASSERT_EQ(again.status, 201) << again.body;
  EXPECT_EQ(couponOf(s, player, "cp-practice-10")["usedOrderId"], again.json["id"]);
  EXPECT_EQ(m.ledger()["ok"], true);
}

TEST(WalletTest, TheTestJoinGrantsTheMembershipOnceAndTheQuoteTakesItsDiscount) {
  Sandbox s;
  Market m(s);
  auto player = m.player("join_player", "开通玩家");
  // The join states the price, plan and length it expects; any mismatch is refused with 409, as
  // stale shows below.
  Json body = {{"level", 2}, {"expectedCents", 3900}, {"expectedPlan", 1}, {"expectedDurationDays", 30},
               {"requestId", "join-1"}};
  auto joined = s.post("/api/promotions/join", body, player.headers());
  ASSERT_EQ(joined.status, 200) << joined.body;
  EXPECT_EQ(joined.json["membership"]["level"], 2);
  auto replay = s.post("/api/promotions/join", body, player.headers());
  // Repeating the same request id gives back the same payment instead of charging again, so
  // spending stays at one 3900.
  EXPECT_EQ(replay.json["paymentId"], joined.json["paymentId"]);
  EXPECT_EQ(s.get("/api/profiles/spending", player.headers()).json["totalCents"], 3900);
  Json stale = body;
  stale["expectedCents"] = 3800;
  stale["requestId"] = "join-2";
  // A new request id with an outdated price is refused, so it neither charges nor changes the
  // membership.
  EXPECT_EQ(s.post("/api/promotions/join", stale, player.headers()).status, 409);
  auto quote = s.post("/api/catalog/quote", couponBody(""), player.headers()).json;
  EXPECT_EQ(quote["memberDiscountPercent"], 10);
  // Level 2 takes 10 percent off 4500, which is 450, leaving 4050.
  EXPECT_EQ(quote["amountCents"], 4050);
  EXPECT_EQ(m.ledger()["ok"], true);
}

TEST(WalletTest, AnOpenGiftAttemptNamesItsRecipientAndTheRecordItPaysFor) {
  Sandbox s;
  Market m(s);
  auto player = m.player("gift_attempt_player", "送礼玩家");
  // A gift attempt names its recipient and the price the client expects per item; two roses at 5.2
  // make 10.4.
  auto attempt = s.post("/api/channels/payments",
                        {{"kind", "gift"}, {"channel", "alipay"}, {"requestId", nextRequestId()},
                         {"gift", {{"giftId", "gift-rose"}, {"recipient", "夜枭"}, {"quantity", 2}, {"message", ""},
                                   {"expectedPrice", 5.2}}}},
                        player.headers());
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  EXPECT_EQ(attempt.json["recipient"], "夜枭");
  auto open = s.get("/api/channels/pending?kind=gift", player.headers()).json;
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["recipient"], "夜枭");
  ASSERT_EQ(pay(s, attempt).json["state"], "paid");
  // The attempt carries the id of the gift record it pays for, used here to find that record after
  // payment.
  std::string recordId = attempt.json["giftId"];
  Json found;
  auto store = s.get("/api/gifts", player.headers()).json;
  for (const auto& r : store["records"])
    if (r["id"] == recordId) found = r;
  ASSERT_TRUE(found.is_object()) << store.dump();
  EXPECT_EQ(found["payment"], "支付宝");
  // The record keeps the quantity from the attempt, and its payment is shown by the name the store
  // gives to the alipay channel.
  EXPECT_EQ(found["quantity"], 2);
  EXPECT_DOUBLE_EQ(found["total"].get<double>(), 10.4);
}

}  // namespace
}  // namespace orvex::test
