// Whether a worker can take orders, as the hall lists it, follows the ledger's deposit
// balance and the back office's rules at once: nothing is cached in the profile.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

bool listedAsBookable(Sandbox& s, const Person& viewer, const Person& worker) {
  auto list = s.get("/api/workers", viewer.headers());
  EXPECT_EQ(list.status, 200) << list.body;
  auto row = findBy(list.json, "id", worker.id);
  EXPECT_TRUE(row.is_object()) << worker.id;
  return row.value("canAcceptOrders", false);
}

TEST(WorkerQualificationTest, TheHallReadsTheDepositFromTheLedger) {
  Sandbox s;
  Market m(s);
  auto player = m.player("qual_player", "资格玩家");
  auto worker = m.worker("qual_worker", "资格打手");  // verified, deposit 200.00 paid
  EXPECT_TRUE(listedAsBookable(s, player, worker));

  // A higher standard leaves the paid 200.00 short; no stored flag hides that.
  ASSERT_EQ(s.put("/api/dev/deposit-requirement", {{"cents", 30000}}).status, 200);
  EXPECT_FALSE(listedAsBookable(s, player, worker));
  // The order side agrees: taking from the pool is refused for the same reason.
  auto id = m.createId(player);
  m.recharge(player, 4500);
  ASSERT_EQ(m.act(player, id, "payment", {{"channel", "wallet"}, {"expectedCents", 4500}}).status, 200);
  auto take = m.act(worker, id, "accept");
  EXPECT_EQ(take.status, 403) << take.body;
  EXPECT_NE(take.body.find("保证金"), std::string::npos) << take.body;

  // An exemption makes the requirement zero; lifting it makes the shortfall count again.
  ASSERT_EQ(s.put("/api/dev/workers/" + worker.id + "/deposit", {{"exempt", true}}).status, 200);
  EXPECT_TRUE(listedAsBookable(s, player, worker));
  ASSERT_EQ(s.put("/api/dev/workers/" + worker.id + "/deposit", {{"exempt", false}}).status, 200);
  EXPECT_FALSE(listedAsBookable(s, player, worker));

  // Topping up through a payment attempt qualifies the worker again.
  auto attempt = s.post("/api/channels/payments",
                        {{"kind", "deposit"}, {"channel", "alipay"}, {"expectedCents", 10000}, {"requestId", nextRequestId()}},
                        worker.headers());
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  ASSERT_EQ(s.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay").json["state"], "paid");
  EXPECT_TRUE(listedAsBookable(s, player, worker));
  EXPECT_TRUE(m.ledger()["ok"].get<bool>());
}

}  // namespace
}  // namespace orvex::test
