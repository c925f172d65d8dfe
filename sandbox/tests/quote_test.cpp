// The quote's rules, its blocking codes, order creation against the quoted price, and the
// saved game profiles the composer offers.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

// Drives the price quote endpoint and order creation against a sandbox, with Market helpers that
// open player and worker accounts, pay orders and move the clock. body() builds a quote request
// from fixed defaults plus per-test overrides. create() turns that same body and the quote's
// answer into an order request, so creation is checked against exactly the amount and price rule
// the quote returned. The tests cover how each rule adds to the amount and which inputs are
// refused with which status. They also cover how an unpaid order holding a one-time offer blocks
// new quotes until it is paid or past its deadline, along with stale prices at creation and saved
// game profiles.
class QuoteTest : public ::testing::Test {
 protected:
  // Must stay above m, which is built from it, because members initialize in declaration order.
  Sandbox sandbox;
  Market m{sandbox};

  // Defaults to one unit of the 单人陪练 package of practice-aim, with no rush, one worker and no
  // coupon; update() overwrites only the keys given in extra.
  static Json body(Json extra = Json::object()) {
    Json b = {{"serviceId", "practice-aim"}, {"packageName", "单人陪练"}, {"playId", ""},
              {"desired", "平台推荐 · 更快接单"}, {"urgent", false}, {"when", "立即开始 · 支付后匹配"},
              {"quantity", 1}, {"requiredWorkers", 1}, {"coupon", false}, {"couponId", ""}};
    b.update(extra);
    return b;
  }
  Reply quote(const Person& p, const Json& b) { return sandbox.post("/api/catalog/quote", b, p.headers()); }
  // The creation body the composer sends for a quote it was shown.
  Reply create(const Person& p, Json b, const Json& q, const std::string& requestId = nextRequestId()) {
    b.update({{"nick", "测试昵称"}, {"gameUid", "UID1"}, {"server", "PC端 · QQ区"}, {"note", ""},
              {"profileSource", "manual"}, {"gameProfileId", ""}, {"requestProofs", Json::array()},
              {"amount", q["amountCents"].get<double>() / 100}, {"expectedAmount", q["amountCents"].get<double>() / 100},
              {"expectedPriceRule", q["priceRuleKey"]}, {"service", "组队陪练 · 单人陪练"}, {"requestId", requestId}});
    return sandbox.post("/api/orders", b, p.headers());
  }
  // Writes a membership at the given level straight through the promotions service in a committed
  // transaction; the quote below shows that level 2 gives 10 %.
  void grantMembership(const Person& p, int level) {
    auto tx = sandbox.app().database().begin();
    sandbox.app().market().promotions().grantMembership(tx.connection(), *store::AccountId::parse(p.id), level,
                                                        "purchase", std::nullopt);
    tx.commit();
  }
};

TEST_F(QuoteTest, EveryRuleAddsUp) {
  auto player = m.player("quoter", "核价玩家");
  struct Case {
    const char* what;
    Json extra;
    // Amounts are in cents, and the package unit is 4500 in every case. Three units: 3 × 4500 =
    // 13500. Designated S worker, where tierExtra is per unit: 2 × (4500 + 3000) = 15000. Rush is
    // charged once: 2 × 4500 + 1500 = 10500. Fixed coupon: 4500 − 1000 = 3500. First order pays 80
    // %: 9000 × 0.8 = 7200, so the discount is 1800.
    std::int64_t amount, tierExtra, urgent, discount;
  } cases[] = {
      {"three units", {{"quantity", 3}}, 13500, 0, 0, 0},
      {"S-level designated worker, per unit", {{"desired", "指定夜枭 · 不朽"}, {"quantity", 2}}, 15000, 3000, 0, 0},
      {"rush once per order", {{"urgent", true}, {"quantity", 2}}, 10500, 0, 1500, 0},
      {"fixed coupon above its threshold", {{"coupon", true}, {"couponId", "cp-practice-10"}, {"quantity", 1}}, 3500, 0, 0, 1000},
      {"first-order share (80 %)", {{"coupon", true}, {"couponId", "cp-newcomer"}, {"quantity", 2}}, 7200, 0, 0, 1800},
      {"two workers do not change the package price", {{"requiredWorkers", 2}}, 4500, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = quote(player, body(c.extra));
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    EXPECT_EQ(r.json["amountCents"], c.amount) << c.what;
    EXPECT_EQ(r.json["packageUnitCents"], 4500) << c.what;
    EXPECT_EQ(r.json["tierExtraCents"], c.tierExtra) << c.what;
    EXPECT_EQ(r.json["urgentCents"], c.urgent) << c.what;
    EXPECT_EQ(r.json["discountCents"], c.discount) << c.what;
    // With no back-office rule active, the key is standard and no applied rule is reported.
    EXPECT_EQ(r.json["priceRuleKey"], "standard") << c.what;
    EXPECT_TRUE(r.json["appliedPriceRule"].is_null()) << c.what;
  }
  // 8000 basis points is the 80 % payable share used in the first-order case above.
  EXPECT_EQ(quote(player, body({{"coupon", true}, {"couponId", "cp-newcomer"}})).json["firstOrderDiscount"]["payableBps"], 8000);
  // Below the threshold (¥40) with one unit of a cheaper package: refused, not silently ignored.
  auto below = quote(player, body({{"packageName", "每日体验"}, {"coupon", true}, {"couponId", "cp-practice-10"}}));
  // 409 tells the composer the coupon cannot apply, instead of quoting the full price without it.
  EXPECT_EQ(below.status, 409) << below.body;

  // The back office's rule and a membership stack in a fixed order: rule, rush, coupon, member.
  ASSERT_EQ(sandbox.put("/api/dev/price-rule", {{"name", "晚高峰"}, {"bps", 1000}}).status, 200);
  grantMembership(player, 2);  // 10 %
  auto all = quote(player, body({{"quantity", 2}, {"urgent", true}, {"coupon", true}, {"couponId", "cp-practice-10"}}));
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.json["appliedPriceRule"], (Json{{"name", "晚高峰"}, {"totalCents", 900}}));
  // Once a rule is active, the key names it, and create() must send this key back.
  EXPECT_EQ(all.json["priceRuleKey"], "rule-1");
  EXPECT_EQ(all.json["memberDiscountPercent"], 10);
  // (9000 + 900 + 1500 - 1000) = 10400, member 1040 → 9360.
  EXPECT_EQ(all.json["memberDiscountCents"], 1040);
  EXPECT_EQ(all.json["amountCents"], 9360);
}

TEST_F(QuoteTest, UnknownInputsAreRefusedWithTheirReason) {
  auto player = m.player("quoter", "核价玩家");
  // Status split: an unknown service is 404. Choices that exist but are unavailable get 409: a
  // disabled package, an unknown designated worker, an ended coupon, or the daily package above
  // one unit. Numbers out of range get 422.
  EXPECT_EQ(quote(player, body({{"serviceId", "nope"}})).status, 404);
  EXPECT_EQ(quote(player, body({{"packageName", "地图探索"}, {"serviceId", "missions-season"}})).status, 409);  // disabled
  EXPECT_EQ(quote(player, body({{"quantity", 6}})).status, 422);
  EXPECT_EQ(quote(player, body({{"requiredWorkers", 3}})).status, 422);
  EXPECT_EQ(quote(player, body({{"desired", "指定无此人 · 不朽"}})).status, 409);
  EXPECT_EQ(quote(player, body({{"coupon", true}, {"couponId", "cp-double12"}})).status, 409);  // ended
  EXPECT_EQ(quote(player, body({{"packageName", "每日体验"}, {"quantity", 2}})).status, 409);
  // Only the user workspace may quote: a worker token gets 403, and no token gets 401.
  auto worker = sandbox.post("/api/catalog/quote", body(), Sandbox::bearer(m.worker("wq", "打手Q").token, "worker"));
  EXPECT_EQ(worker.status, 403);
  EXPECT_EQ(sandbox.post("/api/catalog/quote", body(), {{"X-Orvex-Workspace", "user"}}).status, 401);
  // Wrong types are field errors, never a server error.
  for (const Json& odd : {Json{{"quantity", "abc"}}, Json{{"serviceId", 5}}, Json{{"urgent", "yes"}}, Json{{"couponId", 7}},
                          Json{{"desired", Json::array()}}, Json{{"coupon", true}, {"couponId", ""}}}) {
    auto r = quote(player, body(odd));
    EXPECT_EQ(r.status, 422) << odd.dump() << ": " << r.body;
    EXPECT_TRUE(hasDetail(r)) << odd.dump();
  }
}

TEST_F(QuoteTest, UnpaidOffersBlockWithTheOrderThatHoldsThem) {
  auto player = m.player("newbie", "新玩家");
  // First-order share held by an unpaid order.
  auto firstBody = body({{"coupon", true}, {"couponId", "cp-newcomer"}});
  auto q = quote(player, firstBody);
  ASSERT_EQ(q.status, 200) << q.body;
  auto first = create(player, firstBody, q.json);
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(first.json["couponId"], "cp-newcomer");
  EXPECT_EQ(first.json["amount"], 36.0);
  // While that order is unpaid, the same offer cannot be quoted again. The detail carries a code
  // and the id of the order holding the offer.
  auto blocked = quote(player, firstBody);
  ASSERT_EQ(blocked.status, 409);
  EXPECT_EQ(blocked.json["detail"]["code"], "first_order_discount_pending");
  EXPECT_EQ(blocked.json["detail"]["orderId"], first.json["id"]);

  // The once-per-day package: one unpaid order blocks the next; once paid, the day is used.
  auto dailyBody = body({{"packageName", "每日体验"}});
  auto dq = quote(player, dailyBody);
  ASSERT_EQ(dq.status, 200) << dq.body;
  auto daily = create(player, dailyBody, dq.json);
  ASSERT_EQ(daily.status, 201) << daily.body;
  auto again = quote(player, dailyBody);
  ASSERT_EQ(again.status, 409);
  EXPECT_EQ(again.json["detail"]["code"], "daily_package_order_pending");
  EXPECT_EQ(again.json["detail"]["orderId"], daily.json["id"]);
  // Paying through the sandbox channel moves the order to paid. From then on the day's use is
  // spent, and the refusal has no pending order to name.
  ASSERT_EQ(m.payByChannel(player, daily.json["id"]).json["state"], "paid");
  auto used = quote(player, dailyBody);
  EXPECT_EQ(used.status, 409);
  EXPECT_FALSE(used.json["detail"].is_object()) << used.body;  // no pending order to point at
  // After a full day the package may be quoted again.
  m.advance(24 * 3600);
  EXPECT_EQ(quote(player, dailyBody).status, 200);
  // The sandbox ledger reports ok after the payment.
  EXPECT_EQ(m.ledger()["ok"], true);
}

TEST_F(QuoteTest, APassedPaymentDeadlineFreesTheOfferAndOnlyTheOwnTimersRun) {
  auto player = m.player("late-payer", "迟付玩家");
  auto bystander = m.player("bystander", "旁观玩家");
  auto firstBody = body({{"coupon", true}, {"couponId", "cp-newcomer"}});
  auto q = quote(player, firstBody);
  ASSERT_EQ(q.status, 200) << q.body;
  auto first = create(player, firstBody, q.json);
  ASSERT_EQ(first.status, 201) << first.body;
  std::string id = first.json["id"];
  EXPECT_EQ(quote(player, firstBody).json["detail"]["code"], "first_order_discount_pending");
  // Reads the order's status column directly from the database, so it shows what is stored rather
  // than what an endpoint computes; an empty string means no row.
  auto stored = [&] {
    auto conn = sandbox.app().database().lease();
    auto st = conn->prepare("SELECT status FROM orders WHERE id = ?");
    st.bind(1, id);
    return st.step() ? st.text(0) : std::string();
  };

  // A day passes with nobody asking the service anything.
  sandbox.app().clock().advance(24LL * 3600 * 1000);
  // Someone else's quote leaves this player's due deadline alone.
  ASSERT_EQ(quote(bystander, body()).status, 200);
  // The order is still stored as 待付款 (awaiting payment): another account's quote does not cancel
  // this player's overdue order.
  EXPECT_EQ(stored(), "待付款");
  // The player's own quote answers as after the deadline: the order closed, the offer free.
  auto freed = quote(player, firstBody);
  ASSERT_EQ(freed.status, 200) << freed.body;
  // The freed offer is quoted exactly as it was the first time.
  EXPECT_EQ(freed.json["firstOrderDiscount"]["payableBps"], q.json["firstOrderDiscount"]["payableBps"]);
  EXPECT_EQ(freed.json["amountCents"], q.json["amountCents"]);
  // The player's own quote also stored the cancellation as 已取消.
  EXPECT_EQ(stored(), "已取消");
  EXPECT_EQ(m.ledger()["ok"], true);
}

TEST_F(QuoteTest, CreationRefusesAPriceThatMovedAndTakesTheQuotedOne) {
  auto player = m.player("buyer", "买家");
  auto b = body({{"quantity", 2}});
  auto q = quote(player, b);
  ASSERT_EQ(q.status, 200);
  // The rule changes between quote and submit: the same amount no longer stands.
  ASSERT_EQ(sandbox.put("/api/dev/price-rule", {{"name", "晚高峰"}, {"bps", 1000}}).status, 200);
  // With a 10 % rule, the server now prices two units at 9900 rather than the quoted 9000, so
  // creation is refused with price_changed and this message.
  auto stale = create(player, b, q.json);
  ASSERT_EQ(stale.status, 409) << stale.body;
  EXPECT_EQ(stale.json["detail"]["code"], "price_changed");
  EXPECT_EQ(stale.json["detail"]["message"], "订单价格已变化，请重新核价后下单。");
  // With the rule lifted, the price the player saw stands again.
  ASSERT_EQ(sandbox.put("/api/dev/price-rule", {{"active", false}}).status, 200);
  // Deactivating the rule brings the server price back to 9000, which matches the old quote, so
  // the same body is accepted.
  auto sameAmount = create(player, b, q.json);
  EXPECT_EQ(sameAmount.status, 201) << sameAmount.body;

  // A negative rule lowers the price: 9000 − 10 % = 8100 cents, or 81.0 yuan.
  ASSERT_EQ(sandbox.put("/api/dev/price-rule", {{"name", "晚高峰"}, {"bps", -1000}}).status, 200);
  auto fresh = quote(player, b);
  EXPECT_EQ(fresh.json["amountCents"], 8100);
  auto made = create(player, b, fresh.json);
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.json["amount"], 81.0);
  // A coupon goes with the order that used it.
  auto cb = body({{"coupon", true}, {"couponId", "cp-practice-10"}});
  auto cq = quote(player, cb);
  auto withCoupon = create(player, cb, cq.json);
  ASSERT_EQ(withCoupon.status, 201) << withCoupon.body;
  auto promotions = sandbox.get("/api/promotions?includeFirstOrder=true&explainUnavailable=true", player.headers()).json;
  EXPECT_EQ(findBy(promotions["coupons"], "id", "cp-practice-10")["usedOrderId"], withCoupon.json["id"]);
  // The same coupon body again, under a new requestId, is refused because the coupon is now used
  // by the previous order.
  EXPECT_EQ(create(player, cb, cq.json).status, 409);  // used now
}

TEST_F(QuoteTest, GameProfilesAreOneListWithOneDefault) {
  auto player = m.player("gamer", "档案玩家");
  auto put = [&](const std::string& id, Json b) { return sandbox.put("/api/profiles/games/" + id, b, player.headers()); };
  // The first saved profile becomes the default, and each answer is the whole list.
  auto a = put("p-1", {{"nick", "夜行的猫"}, {"uid", "DF001"}, {"server", "PC端 · QQ区"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json, (Json{{{"id", "p-1"}, {"nick", "夜行的猫"}, {"uid", "DF001"}, {"server", "PC端 · QQ区"}, {"isDefault", true}}}));
  auto b = put("p-2", {{"nick", "夜行的猫"}, {"uid", "DF002"}, {"server", "移动端 · 微信区"}});
  ASSERT_EQ(b.json.size(), 2u);
  // A later profile is not made the default on its own.
  EXPECT_EQ(b.json[1]["isDefault"], false);
  // Setting p-2 as default clears the flag on p-1, so only one profile is default.
  auto d = sandbox.post("/api/profiles/games/p-2/default", Json::object(), player.headers());
  ASSERT_EQ(d.status, 200) << d.body;
  EXPECT_EQ(d.json[0]["isDefault"], false);
  EXPECT_EQ(d.json[1]["isDefault"], true);
  auto gone = sandbox.send("DELETE", "/api/profiles/games/p-2", {}, player.headers());
  ASSERT_EQ(gone.status, 200);
  ASSERT_EQ(gone.json.size(), 1u);
  EXPECT_EQ(gone.json[0]["isDefault"], true);  // the remaining one takes over
  auto ws = sandbox.get("/api/workspace", player.headers()).json;
  // The workspace serves the same list under game-profiles.
  EXPECT_EQ(ws["records"]["game-profiles"], gone.json);

  // uid may not contain spaces, and server must be one of the known regions.
  EXPECT_EQ(put("p-3", {{"nick", "x"}, {"uid", "含空格 1"}, {"server", "PC端 · QQ区"}}).status, 422);
  EXPECT_EQ(put("p-3", {{"nick", "x"}, {"uid", "A1"}, {"server", "火星区"}}).status, 422);
  EXPECT_EQ(sandbox.send("DELETE", "/api/profiles/games/p-9", {}, player.headers()).status, 404);
  // An id with an encoded space is answered 404 rather than 422.
  EXPECT_EQ(put("bad%20id", {{"nick", "x"}, {"uid", "A1"}, {"server", "PC端 · QQ区"}}).status, 404);
}

}  // namespace
}  // namespace orvex::test
