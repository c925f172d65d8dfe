// The worker's order alerts and qualification as the workspace polls them: invitations from
// the back office's dispatches, received gifts, the identity epoch, and who may ask.
#include <gtest/gtest.h>

#include "alerts/alerts.h"
#include "gifts/gifts.h"
#include "market_fixture.h"

namespace orvex::test {
namespace {

// Each test gets a fresh sandbox and market with one player and one worker; the worker's alerts
// are polled, while the player pays orders and sends gifts.
class AlertsTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("alert-player", "提醒玩家");
  Person worker = m.worker("alert-worker", "提醒打手");

  // Polls the alert endpoint with the account's token and the workspace the call claims to come
  // from, so one account can be tried as both worker and user.
  Reply alerts(const Person& who, const std::string& workspace) {
    return sandbox.get("/api/worker-order-alerts", Sandbox::bearer(who.token, workspace));
  }
  // Creates an order for the fixture player and pays it by channel; the expectation is non-fatal,
  // so a failed payment still returns the id and the later steps fail instead.
  std::string paidOrder() {
    auto id = m.createId(player);
    EXPECT_EQ(m.payByChannel(player, id).json["state"], "paid");
    return id;
  }
  // Writes a gift record straight into the database in its own transaction, three of one gift from
  // player to worker, so tests can choose creation times that the HTTP path would not let them
  // set.
  void giveGift(const std::string& id, std::int64_t createdMs) {
    gifts::Record r;
    r.id = id;
    r.senderId = *store::AccountId::parse(player.id);
    r.senderName = player.name;
    r.recipientId = *store::AccountId::parse(worker.id);
    r.recipientName = worker.name;
    r.giftId = "gift-rose";
    r.quantity = 3;
    r.payment = "账户余额";
    r.createdMs = createdMs;
    auto tx = sandbox.app().database().begin();
    ASSERT_TRUE(sandbox.app().market().gifts().insertRecord(tx.connection(), r));
    tx.commit();
  }
};

TEST_F(AlertsTest, DispatchShowsAsAnItemInBothWorkspacesUntilAnswered) {
  auto first = alerts(worker, "worker");
  ASSERT_EQ(first.status, 200) << first.body;
  // Before any dispatch the list is empty, but the epoch field is already present as an integer.
  EXPECT_EQ(first.json["items"], Json::array());
  ASSERT_TRUE(first.json["workerIdentityEpoch"].is_number_integer());

  auto id = paidOrder();
  ASSERT_EQ(sandbox.post("/api/dev/orders/" + id + "/dispatch", {{"workerId", worker.id}}).status, 200);
  // The dispatched worker sees the same single invitation whether polling from the worker
  // workspace or the user workspace.
  for (const char* ws : {"worker", "user"}) {
    auto r = alerts(worker, ws);
    ASSERT_EQ(r.status, 200) << ws << r.body;
    ASSERT_EQ(r.json["items"].size(), 1u) << ws;
    EXPECT_EQ(r.json["items"][0]["id"], id);
    // Only the prefix of the event key is fixed; whatever follows the second colon is not checked.
    EXPECT_TRUE(r.json["items"][0]["eventKey"].get<std::string>().starts_with("dispatch:" + id + ":"));
  }
  // Accepting ends the invitation: no item, and a later poll never brings it back.
  ASSERT_EQ(m.act(worker, id, "respond").status, 200);
  EXPECT_EQ(alerts(worker, "worker").json["items"], Json::array());
  EXPECT_EQ(m.ledger()["ok"], true);
}

TEST_F(AlertsTest, RecentGiftsAlertWithTheirText) {
  auto now = sandbox.app().clock().nowMs();
  // G-old is one millisecond older than the window allows, so it is left out, and G-new, created
  // now, is the only gift alerted.
  giveGift("G-old", now - alerts::kGiftWindowMs - 1);
  giveGift("G-new", now);
  auto r = alerts(worker, "worker");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json["giftAlerts"].size(), 1u) << r.body;
  EXPECT_EQ(r.json["giftAlerts"][0]["id"], "G-new");
  // The text is built from the sender's name, the gift's display name rather than its id, and the
  // quantity of three.
  EXPECT_EQ(r.json["giftAlerts"][0]["body"], "提醒玩家 送出 玫瑰 ×3");
  // The sender's own poll has no worker identity.
  EXPECT_EQ(alerts(player, "user").status, 403);
}

TEST_F(AlertsTest, RevokedIdentityIsRefusedAndAGrantMovesTheEpoch) {
  auto before = alerts(worker, "worker").json["workerIdentityEpoch"].get<std::int64_t>();
  ASSERT_EQ(sandbox.post("/api/dev/worker-identity", {{"username", "alert-worker"}, {"action", "revoke"}}).status, 200);
  // After a revoke, even the user-workspace poll fails with 403, while the next request, which
  // carries no token at all, is 401.
  EXPECT_EQ(alerts(worker, "user").status, 403);
  EXPECT_EQ(sandbox.get("/api/worker-order-alerts").status, 401);
  ASSERT_EQ(sandbox.post("/api/dev/worker-identity", {{"username", "alert-worker"}, {"action", "grant"}}).status, 200);
  auto after = alerts(worker, "user");
  ASSERT_EQ(after.status, 200) << after.body;
  // One revoke followed by one grant leaves the epoch exactly one above its earlier value.
  EXPECT_EQ(after.json["workerIdentityEpoch"].get<std::int64_t>(), before + 1);
}

TEST_F(AlertsTest, QualificationFollowsTheLedgerAndTheCore) {
  auto q = sandbox.get("/api/worker/realname", worker.headers());
  ASSERT_EQ(q.status, 200) << q.body;
  EXPECT_EQ(q.json["verified"], true);
  EXPECT_EQ(q.json["canAcceptOrders"], true);
  EXPECT_EQ(q.json["depositSatisfied"], true);
  // The fixture worker starts verified with a paid deposit of 20000 cents, which meets the initial
  // requirement.
  EXPECT_EQ(q.json["depositBalanceCents"], 20000);

  // A higher requirement leaves the paid deposit short: the core refuses and says why.
  ASSERT_EQ(sandbox.put("/api/dev/deposit-requirement", {{"cents", 30000}}).status, 200);
  q = sandbox.get("/api/worker/realname", worker.headers());
  // Raising the requirement to 30000 cents leaves the 20000 paid short by 10000, so both flags
  // turn false and a shortfall status and reason appear.
  EXPECT_EQ(q.json["canAcceptOrders"], false);
  EXPECT_EQ(q.json["depositSatisfied"], false);
  EXPECT_EQ(q.json["depositStatus"], "待补缴");
  EXPECT_EQ(q.json["acceptanceBlockedReason"], "保证金未足额，请先缴纳保证金");

  // A new worker account opened here has neither verification nor deposit, so it reports
  // unverified with an unpaid deposit status.
  auto fresh = openAccount(sandbox, "alert-fresh", "新打手", "worker", "worker");
  q = sandbox.get("/api/worker/realname", Sandbox::bearer(fresh, "worker"));
  EXPECT_EQ(q.json["verified"], false);
  EXPECT_EQ(q.json["status"], "unverified");
  EXPECT_EQ(q.json["depositStatus"], "未缴纳");
  // Only the worker workspace asks.
  EXPECT_EQ(sandbox.get("/api/worker/realname", Sandbox::bearer(player.token, "user")).status, 403);
}

}  // namespace
}  // namespace orvex::test
