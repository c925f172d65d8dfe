// Payment attempts: one per requestId, one open per target, final states stay final, and the
// provider's answers (pay, fail, expire) reach the order exactly once.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

class PaymentsTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("pay-player", "付款玩家");

  Reply attempt(const std::string& orderId, const std::string& requestId, const std::string& channel = "alipay",
                std::int64_t cents = 4500) {
    return sandbox.post("/api/channels/payments",
                        {{"kind", "order"}, {"channel", channel}, {"orderId", orderId}, {"expectedCents", cents},
                         {"requestId", requestId}},
                        player.headers());
  }
  Reply provider(const std::string& id, const std::string& result) {
    return sandbox.send("POST", "/api/dev/payments/" + id + "/" + result);
  }
};

TEST_F(PaymentsTest, OneAttemptPerRequestIdAndOneOpenPerOrder) {
  auto order = m.createId(player);
  auto first = attempt(order, "pay-a");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json["mode"], "simulated");  // settled by the back office as a provider would, so polled
  EXPECT_EQ(first.json["amountCents"], 4500);
  // The same request again (its answer was lost) finds the same attempt.
  EXPECT_EQ(attempt(order, "pay-a").json["id"], first.json["id"]);
  // Another channel under the same id is a different request.
  EXPECT_EQ(attempt(order, "pay-a", "wechat").status, 409);
  // A second open attempt for the same order is refused; the open one is found by target and by id.
  EXPECT_EQ(attempt(order, "pay-b").status, 409);
  auto byTarget = sandbox.get("/api/channels/pending?kind=order&target=" + order, player.headers()).json;
  ASSERT_EQ(byTarget.size(), 1u);
  EXPECT_EQ(byTarget[0]["id"], first.json["id"]);
  EXPECT_EQ(sandbox.get("/api/channels/pending?kind=order&requestId=pay-a", player.headers()).json.size(), 1u);
  EXPECT_EQ(sandbox.get("/api/channels/pending?kind=order&requestId=pay-zzz", player.headers()).json, Json::array());
  // A stale price is refused before anything is made.
  auto fresh = m.createId(player);
  EXPECT_EQ(attempt(fresh, "pay-c", "alipay", 4400).status, 409);
  // Nobody else sees or touches the attempt.
  auto stranger = m.player("pay-stranger", "路人");
  EXPECT_EQ(sandbox.get("/api/channels/payments/" + first.json["id"].get<std::string>(), stranger.headers()).status, 404);
  EXPECT_EQ(sandbox.post("/api/channels/payments/" + first.json["id"].get<std::string>() + "/close", Json::object(),
                         stranger.headers()).status,
            404);
}

TEST_F(PaymentsTest, FinalStatesStayFinal) {
  struct Case {
    const char* first;
    const char* then;
    const char* state;
    const char* orderStatus;
  } cases[] = {
      {"pay", "fail", "paid", "待接单"},
      {"pay", "expire", "paid", "待接单"},
      {"fail", "pay", "failed", "待付款"},
      {"expire", "pay", "failed", "待付款"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.then);
    auto order = m.createId(player);
    auto a = attempt(order, nextRequestId());
    std::string id = a.json["id"];
    EXPECT_EQ(provider(id, c.first).json["state"], c.state);
    EXPECT_EQ(provider(id, c.then).json["state"], c.state);
    EXPECT_EQ(provider(id, c.first).json["state"], c.state);  // a repeated confirmation changes nothing
    EXPECT_EQ(m.order(order)["status"], c.orderStatus);
  }
  // After a failure the order can be paid with a new attempt.
  auto order = m.createId(player);
  provider(attempt(order, "retry-1").json["id"], "fail");
  auto again = attempt(order, "retry-2");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(provider(again.json["id"], "pay").json["state"], "paid");
  auto history = sandbox.get("/api/channels/orders/" + order + "/history", player.headers()).json;
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["state"], "paid");
  EXPECT_EQ(history[1]["state"], "failed");
  EXPECT_EQ(m.ledger()["ok"], true);
}

TEST_F(PaymentsTest, AnAttemptRunsOutAndThePlayerCanCloseOrSimulate) {
  // A recharge has no order window of its own, so only the attempt's expiry ends it.
  auto a = sandbox.post("/api/channels/payments",
                        {{"kind", "recharge"}, {"channel", "wechat"}, {"amountCents", 100}, {"requestId", "expiring"}},
                        player.headers());
  ASSERT_EQ(a.status, 200) << a.body;
  m.advance(15 * 60 - 1);
  EXPECT_EQ(sandbox.get("/api/channels/payments/" + a.json["id"].get<std::string>(), player.headers()).json["state"],
            "pending");
  m.advance(1);
  auto expired = sandbox.get("/api/channels/payments/" + a.json["id"].get<std::string>(), player.headers()).json;
  EXPECT_EQ(expired["state"], "failed");
  EXPECT_EQ(expired["failure"]["code"], "expired");
  EXPECT_EQ(sandbox.get("/api/wallet/balance", player.headers()).json["balanceCents"], 0);
  // An unpaid order's window closes its open attempt with it.
  auto order = m.createId(player);
  auto open = attempt(order, "with-order");
  m.advance(15 * 60);
  EXPECT_EQ(m.order(order)["status"], "已取消");
  EXPECT_EQ(sandbox.get("/api/channels/payments/" + open.json["id"].get<std::string>(), player.headers()).json["state"],
            "failed");

  auto other = m.createId(player);
  auto closing = attempt(other, "closing");
  auto closed = sandbox.post("/api/channels/payments/" + closing.json["id"].get<std::string>() + "/close", Json::object(),
                             player.headers());
  EXPECT_EQ(closed.json["state"], "failed");
  auto simulated = attempt(other, "simulated");
  auto paid = sandbox.post("/api/channels/payments/" + simulated.json["id"].get<std::string>() + "/simulate",
                           {{"result", "success"}}, player.headers());
  EXPECT_EQ(paid.json["state"], "paid");
  EXPECT_EQ(m.order(other)["status"], "待接单");
  EXPECT_EQ(sandbox.post("/api/channels/payments/" + simulated.json["id"].get<std::string>() + "/simulate",
                         {{"result", "fail"}}, player.headers()).json["state"],
            "paid");
}

TEST_F(PaymentsTest, KindsPriceTheirOwnTargets) {
  // A deposit only from the worker workspace, for exactly the shortfall; a recharge within bounds.
  struct Case {
    const char* what;
    Json body;
    int status;
  } cases[] = {
      {"deposit from the player workspace", {{"kind", "deposit"}, {"expectedCents", 20000}}, 403},
      {"recharge of nothing", {{"kind", "recharge"}, {"amountCents", 0}}, 422},
      {"recharge above the cap", {{"kind", "recharge"}, {"amountCents", 100'000'001}}, 422},
      {"recharge with a bonus that no tier gives", {{"kind", "recharge"}, {"amountCents", 100}, {"expectedBonusCents", 5}}, 409},
      {"an unknown kind", {{"kind", "lottery"}}, 422},
      {"a renewal of an order that is not the player's", {{"kind", "renewal"}, {"orderId", "OD-NOPE"}}, 404},
      {"an order that is not the player's", {{"kind", "order"}, {"orderId", "OD-NOPE"}, {"expectedCents", 1}}, 404},
  };
  for (auto c : cases) {
    c.body["channel"] = "alipay";
    c.body["requestId"] = nextRequestId();
    auto r = sandbox.post("/api/channels/payments", c.body, player.headers());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_TRUE(hasDetail(r)) << c.what;
  }
  m.recharge(player, 12345);
  EXPECT_EQ(sandbox.get("/api/wallet/balance", player.headers()).json["balanceCents"], 12345);
  EXPECT_EQ(m.ledger()["ok"], true);
}

}  // namespace
}  // namespace orvex::test
