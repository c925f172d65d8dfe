// The order list both frames poll: the seeded player's orders, the worker's crew and pool
// view, and that nobody ever sees another player's orders.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "market_fixture.h"

namespace orvex::test {
namespace {

const std::set<std::string> kStatuses = {"待付款", "待接单", "待打手确认", "已接单", "服务中", "待验收", "已完成",
                                         "售后中", "待补充凭证", "退款处理中", "退款失败", "已退款", "已取消"};

std::set<std::string> ids(const Json& orders) {
  std::set<std::string> out;
  for (const auto& o : orders) out.insert(o["id"].get<std::string>());
  return out;
}

TEST(OrdersTest, SeededPlayerOrdersAreWellFormedNewestFirst) {
  Sandbox sandbox;
  auto token = sandbox.login("player01", "Player-2026");
  auto r = sandbox.get("/api/orders", Sandbox::bearer(token, "user"));
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(r.json.is_array());
  auto catalog = sandbox.get("/api/catalog", Sandbox::bearer(token, "user")).json;

  std::set<std::string> seen;
  std::string previous = "9999";
  const std::regex id("^[A-Za-z0-9_-]{1,64}$");
  for (const auto& o : r.json) {
    SCOPED_TRACE(o.dump());
    EXPECT_TRUE(std::regex_match(o["id"].get<std::string>(), id));
    ASSERT_TRUE(o["status"].is_string());
    EXPECT_TRUE(kStatuses.count(o["status"].get<std::string>()));
    seen.insert(o["status"].get<std::string>());
    EXPECT_LE(o["createdAt"].get<std::string>(), previous);
    previous = o["createdAt"].get<std::string>();
    EXPECT_TRUE(std::regex_search(o["time"].get<std::string>(), std::regex("^\\d{4}-")));
    EXPECT_TRUE(o["requiredWorkers"] == 1 || o["requiredWorkers"] == 2);
    EXPECT_GE(o["revision"].get<int>(), 1);
    EXPECT_EQ(o["user"], "测试玩家");
    for (const auto& h : o["history"]) EXPECT_TRUE(h.is_array() && h.size() == 3);

    // Roster: the names in `worker` are exactly the participants, "待分配" when none.
    std::string names;
    for (const auto& p : o["participants"]) {
      EXPECT_TRUE(p["status"] == "invited" || p["status"] == "accepted");
      names += (names.empty() ? "" : "、") + p["name"].get<std::string>();
      EXPECT_EQ(p["status"] == "accepted", o["participantTimes"].contains(p["name"].get<std::string>()));
    }
    EXPECT_EQ(o["worker"], names.empty() ? "待分配" : names);
    EXPECT_LE(o["participants"].size(), o["requiredWorkers"].get<size_t>());

    // `amount` is yuan: the catalog package price (yuan) times the quantity, less a coupon.
    auto service = findBy(catalog, "id", o["serviceId"]);
    ASSERT_FALSE(service.is_null());
    auto package = findBy(service["packages"], "name", o["packageName"]);
    ASSERT_FALSE(package.is_null());
    // Booked from a worker's page: the worker's level adds its surcharge per unit (灰狼 is A级).
    double unit = package["price"].get<double>() + (o["profileOffer"] == true ? service["terms"]["tierA级"].get<double>() : 0);
    double full = unit * o["quantity"].get<double>();
    if (o["couponId"].is_null()) EXPECT_DOUBLE_EQ(o["amount"].get<double>(), full);
    else EXPECT_LT(o["amount"].get<double>(), full);

    bool paid = !o["paidAt"].is_null();
    EXPECT_EQ(paid, o["paymentStatus"] == "已支付");
    EXPECT_DOUBLE_EQ(o["refundableAmount"].get<double>(), paid ? o["amount"].get<double>() : 0.0);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"待付款", "待接单", "待打手确认", "服务中", "待验收", "已完成", "已取消"}));

  auto done = findBy(r.json, "status", "已完成");
  EXPECT_EQ(done["worker"], "夜枭、北辰");
  EXPECT_EQ(done["requiredWorkers"], 2);
  auto review = findBy(r.json, "status", "待验收");
  EXPECT_EQ(review["completion"]["worker"], "夜枭");
  EXPECT_EQ(review["progress"], 100);
  auto unpaid = findBy(r.json, "status", "待付款");
  EXPECT_EQ(unpaid["worker"], "待分配");
  EXPECT_TRUE(unpaid["participants"].empty());
}

TEST(OrdersTest, WorkerSeesTheirCrewOrdersAndTheOpenPool) {
  Sandbox sandbox;
  auto player = sandbox.get("/api/orders", Sandbox::bearer(sandbox.login("player01", "Player-2026"), "user")).json;
  auto byStatus = [&](const char* s) { return findBy(player, "status", s)["id"].get<std::string>(); };

  auto token = sandbox.login("worker01", "Worker-2026");
  ASSERT_EQ(sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(token)).status, 200);
  auto r = sandbox.get("/api/orders", Sandbox::bearer(token, "worker"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Crew: the running order; pool: the paid one still waiting. Not unpaid, not a designated
  // invitation to someone else, not other workers' finished orders.
  EXPECT_EQ(ids(r.json), (std::set<std::string>{byStatus("服务中"), byStatus("待接单")}));
  for (const auto& o : r.json) EXPECT_TRUE(o.contains("dispatchMode"));

  // A worker never finds their own player order in the pool; others do.
  Market m(sandbox);
  auto other = m.worker("worker-own", "自己下单的打手");
  auto asPlayer = other;
  asPlayer.workspace = "user";
  ASSERT_EQ(sandbox.post("/api/auth/switch", {{"role", "user"}}, Sandbox::bearer(other.token)).status, 200);
  m.recharge(asPlayer, 10000);
  auto own = m.createId(asPlayer);
  ASSERT_EQ(m.act(asPlayer, own, "payment", {{"channel", "wallet"}, {"expectedCents", 4500}}).status, 200);
  ASSERT_EQ(sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(other.token)).status, 200);
  auto mine = sandbox.get("/api/orders", other.headers()).json;
  EXPECT_FALSE(ids(mine).count(own));
  EXPECT_TRUE(ids(mine).count(byStatus("待接单")));
  EXPECT_TRUE(ids(sandbox.get("/api/orders", Sandbox::bearer(token, "worker")).json).count(own));
}

TEST(OrdersTest, PlayersSeeOnlyTheirOwnOrders) {
  Sandbox sandbox;
  auto seeded = sandbox.login("player01", "Player-2026");
  auto fresh = openAccount(sandbox, "player-fresh", "新玩家");
  auto first = sandbox.get("/api/orders", Sandbox::bearer(fresh, "user"));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json, Json::array());

  Market m(sandbox);
  Person player{fresh, sandbox.get("/api/auth/identities", Sandbox::bearer(fresh)).json["user"]["id"].get<std::string>(),
                "新玩家", "user"};
  auto id = m.createId(player);
  EXPECT_EQ(ids(sandbox.get("/api/orders", Sandbox::bearer(fresh, "user")).json), std::set<std::string>{id});
  EXPECT_FALSE(ids(sandbox.get("/api/orders", Sandbox::bearer(seeded, "user")).json).count(id));
  // worker01's player workspace holds none of player01's orders either.
  EXPECT_EQ(sandbox.get("/api/orders", Sandbox::bearer(sandbox.login("worker01", "Worker-2026"), "user")).json,
            Json::array());
}

TEST(OrdersTest, ResetSeedsOrdersAroundTheRealClockAgain) {
  Sandbox sandbox;
  ASSERT_EQ(sandbox.post("/api/dev/clock/advance", {{"seconds", 30 * 24 * 3600}}).status, 200);
  ASSERT_EQ(sandbox.send("POST", "/api/dev/reset").status, 200);
  auto orders = sandbox.get("/api/orders", Sandbox::bearer(sandbox.login("player01", "Player-2026"), "user")).json;
  ASSERT_FALSE(orders.empty());
  // The newest seeded order is minutes old, not a month in the future.
  EXPECT_LE(orders[0]["createdAt"].get<std::string>(), isoTime(sandbox.app().clock().nowMs()));
  EXPECT_EQ(sandbox.app().clock().offsetMs(), 0);
}

TEST(OrdersTest, TheSeededMarketPassesTheLedgerCheck) {
  Sandbox sandbox;
  auto check = sandbox.get("/api/dev/ledger/check");
  ASSERT_EQ(check.status, 200);
  EXPECT_EQ(check.json["ok"], true) << check.body;
  // The seeded acceptance put the crew's income into its hold.
  auto done = findBy(sandbox.get("/api/orders", Sandbox::bearer(sandbox.login("player01", "Player-2026"), "user")).json,
                     "status", "已完成");
  auto office = sandbox.get("/api/dev/orders/" + done["id"].get<std::string>()).json;
  EXPECT_EQ(office["participants"].size(), 2u);
}

}  // namespace
}  // namespace orvex::test
