// The worker's finance state read from the ledger as income moves from settlement to the
// withdrawable balance, and the teammate search for a crew seat.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

// The finance route's status is checked and the body is put into the failure message. A failed
// ASSERT here only returns from this helper, so the calling test keeps running.
void expectOk(const Reply& r, const char* what) { ASSERT_EQ(r.status, 200) << what << ": " << r.body; }

TEST(FinanceStateTest, IncomeRowsFollowTheLedgerFromSettlementToCredit) {
  Sandbox s;
  Market m(s);
  auto player = m.player("fin_player", "财务玩家");
  auto worker = m.worker("fin_worker", "财务打手");
  // A player account is refused the finance view with 403 before any order exists, so the view
  // belongs to workers only.
  EXPECT_EQ(s.get("/api/finance", player.headers()).status, 403);

  auto empty = s.get("/api/finance", worker.headers());
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_TRUE(empty.json["orders"].empty());
  // A freshly made worker already shows a 20000-cent deposit, with exactly one deposit row and
  // withdrawal not blocked, before any income arrives.
  EXPECT_EQ(empty.json["depositCents"], 20000);
  EXPECT_FALSE(empty.json["depositWithdrawalBlocked"].get<bool>());
  EXPECT_EQ(empty.json["deposits"].size(), 1u);

  auto id = m.createId(player);
  ASSERT_EQ(m.payByChannel(player, id).json["state"], "paid");
  expectOk(m.act(worker, id, "accept"), "accept");
  expectOk(m.act(worker, id, "start"), "start");
  expectOk(m.act(worker, id, "completion", {{"结单说明", "已完成"}, {"files", evidence(1)}}), "completion");
  expectOk(m.act(player, id, "acceptance"), "acceptance");
  // The back-office adjustment sends the amount as decimal text. "10.00" reaches the balance as
  // 1000 cents of available money right away, unlike order income.
  ASSERT_EQ(s.post("/api/dev/workers/" + worker.id + "/adjustments",
                   {{"kind", "奖励"}, {"amount", "10.00"}, {"reason", "准时"}})
                .status,
            200);

  auto held = s.get("/api/finance", worker.headers()).json;
  ASSERT_EQ(held["orders"].size(), 1u) << held.dump();
  auto row = held["orders"][0];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["status"], "结算期内");
  EXPECT_EQ(row["originalCents"], 4500);
  EXPECT_EQ(row["grossCents"], 4500);
  // Here 4500 gross becomes 3600 net, so 900 cents of the order price never reaches the worker.
  // The pool figure matches the net because the worker takes the order alone.
  EXPECT_EQ(row["netCents"], 3600);
  EXPECT_EQ(row["poolCents"], 3600);
  // The sandbox clock has not moved since acceptance, so the full 72-hour settlement window,
  // counted in seconds, is still left.
  EXPECT_EQ(row["settlementRemainingSeconds"], 72 * 3600);
  EXPECT_FALSE(row["canSettle"].get<bool>());
  EXPECT_EQ(held["balance"]["maturing"], 3600);
  // Right after acceptance, the 3600 net sits in maturing and is not yet withdrawable.
  EXPECT_EQ(held["balance"]["available"], 1000);  // the reward only
  EXPECT_EQ(held["balance"]["nextEligibleAt"], row["eligibleAt"]);
  ASSERT_EQ(held["adjustments"].size(), 1u);
  EXPECT_EQ(held["adjustments"][0]["kind"], "奖励");

  // Advancing exactly the window's length is enough to credit the order. Available becomes 1000 +
  // 3600 = 4600 and maturing drops to 0.
  m.advance(72 * 3600);
  auto credited = s.get("/api/finance", worker.headers()).json;
  EXPECT_EQ(credited["orders"][0]["status"], "已结算");
  EXPECT_FALSE(credited["orders"][0]["creditedAt"].is_null());
  EXPECT_EQ(credited["orders"][0]["members"][0]["paidCents"], 3600);
  EXPECT_EQ(credited["balance"]["maturing"], 0);
  EXPECT_EQ(credited["balance"]["available"], 4600);
  EXPECT_EQ(credited["balance"]["paid"], 3600);
  EXPECT_TRUE(credited["balance"]["nextEligibleAt"].is_null());
  // The ledger's own consistency check must still pass once income has moved from maturing to
  // available.
  EXPECT_TRUE(m.ledger()["ok"].get<bool>());
}

TEST(FinanceStateTest, TeammatesAreQualifiedWorkersOutsideTheCrew) {
  Sandbox s;
  Market m(s);
  auto player = m.player("mate_player", "组队玩家");
  auto leader = m.worker("mate_leader", "队长打手");
  auto mate = m.worker("mate_one", "队友甲");
  auto shortOfDeposit = m.worker("mate_two", "队友乙");
  auto id = m.createId(player, 2);
  ASSERT_EQ(m.payByChannel(player, id).json["state"], "paid");
  expectOk(m.act(leader, id, "accept"), "accept");
  // Charging 1.00 against the second mate's deposit leaves them short of deposit. That is the only
  // difference between the two mates, so it alone keeps them out of the search.
  ASSERT_EQ(s.post("/api/dev/workers/" + shortOfDeposit.id + "/adjustments",
                   {{"kind", "保证金扣款"}, {"amount", "1.00"}, {"reason", "违约"}})
                .status,
            200);

  auto found = s.get("/api/orders/" + id + "/teammates?q=%E9%98%9F%E5%8F%8B", leader.headers());  // "队友"
  ASSERT_EQ(found.status, 200) << found.body;
  // Both mates' names contain the search text, and the leader's name does not. The total of 1
  // therefore shows that the under-deposit worker is filtered out, not just left off the page.
  EXPECT_EQ(found.json["total"], 1);
  ASSERT_EQ(found.json["items"].size(), 1u);
  EXPECT_EQ(found.json["items"][0]["id"], mate.id);
  EXPECT_EQ(found.json["items"][0]["status"], "可接单");
  auto all = s.get("/api/orders/" + id + "/teammates", leader.headers()).json;
  for (const auto& item : all["items"]) {
    EXPECT_NE(item["id"], leader.id);
    EXPECT_NE(item["id"], shortOfDeposit.id);
  }
  // A LIKE wildcard is a plain character here.
  EXPECT_EQ(s.get("/api/orders/" + id + "/teammates?q=%25", leader.headers()).json["total"], 0);
  // The player's workspace and strangers to a full or private order learn nothing.
  EXPECT_EQ(s.get("/api/orders/" + id + "/teammates", player.headers()).status, 404);
  // An unknown order id gets the same 404 as an order the caller may not see.
  EXPECT_EQ(s.get("/api/orders/NOPE/teammates", leader.headers()).status, 404);
  auto own = m.createId(player);
  // The player's second order is never paid. A worker outside it gets 404 rather than a list.
  EXPECT_EQ(s.get("/api/orders/" + own + "/teammates", mate.headers()).status, 404);  // unpaid: not in the pool
}

}  // namespace
}  // namespace orvex::test
