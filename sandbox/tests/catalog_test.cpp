// Catalog services with their packages, and the worker records the hall and the booking
// pages read: prices in yuan, level surcharges, and `online` agreeing with the workers list.
#include <gtest/gtest.h>

#include <set>

#include "frame_fixture.h"

namespace orvex::test {
namespace {

// Each test gets a fresh sandbox with player01 logged in. get() sends the request in the user
// workspace, records a failure unless it answers 200, and returns the JSON.
class CatalogTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  // Declared after `sandbox` because members are built in declaration order; this login needs the
  // sandbox already running.
  std::string player = sandbox.login("player01", "Player-2026");
  Json get(const std::string& path) {
    auto r = sandbox.get(path, Sandbox::bearer(player, "user"));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.json;
  }
  // What `online` should say: bookable workers certified for the category.
  int bookable(const Json& workers, const std::string& category) {
    // Counts workers who can accept orders and whose status is one of the two taking states,
    // adding one for each certification equal to the category. A worker certified twice for the
    // same category would count twice.
    int n = 0;
    for (const auto& w : workers)
      if (w["canAcceptOrders"].get<bool>() && (w["status"] == "可接单" || w["status"] == "服务中"))
        for (const auto& c : w["certifiedServices"]) n += c == category;
    return n;
  }
};

TEST_F(CatalogTest, ServicesCarryPackagesPricesAndTerms) {
  auto catalog = get("/api/catalog");
  ASSERT_EQ(catalog.size(), 4u);
  std::set<std::string> categories;
  for (const auto& s : catalog) {
    SCOPED_TRACE(s["id"].dump());
    categories.insert(s["service"].get<std::string>());
    ASSERT_FALSE(s["packages"].empty());
    // `first` holds the first enabled package's price and `lowest` the minimum over enabled
    // packages. Disabled packages must still have at least one hour but never affect either price.
    // With no enabled package, the -1 and 1e9 starting values fail the two checks below.
    double first = -1, lowest = 1e9;
    for (const auto& p : s["packages"]) {
      EXPECT_GE(p["hours"].get<int>(), 1);
      if (!p["enabled"].get<bool>()) continue;
      if (first < 0) first = p["price"].get<double>();
      lowest = std::min(lowest, p["price"].get<double>());
    }
    EXPECT_DOUBLE_EQ(s["price"].get<double>(), first);
    EXPECT_DOUBLE_EQ(s["startingPrice"].get<double>(), lowest);
    // Each service needs a numeric surcharge for all four worker levels, plus a numeric rush term.
    for (const char* tier : {"tierS级", "tierA级", "tierB级", "tier娱乐"}) EXPECT_TRUE(s["terms"][tier].is_number());
    EXPECT_TRUE(s["terms"]["rush"].is_number());
    EXPECT_FALSE(s["tags"].empty());
  }
  // Four services yielding exactly these four categories means no two services share a category.
  EXPECT_EQ(categories, (std::set<std::string>{"战术护航", "组队陪练", "任务协助", "多人组队"}));

  // Yuan with cents kept: the once-a-day trial costs 19.90, and it sets the starting price.
  auto practice = findBy(catalog, "id", "practice-aim");
  EXPECT_DOUBLE_EQ(practice["startingPrice"].get<double>(), 19.9);
  EXPECT_TRUE(findBy(practice["packages"], "name", "每日体验")["oncePerDay"].get<bool>());
  // A disabled package is listed as such and never priced.
  auto missions = findBy(catalog, "id", "missions-season");
  EXPECT_FALSE(findBy(missions["packages"], "name", "地图探索")["enabled"].get<bool>());
  EXPECT_EQ(findBy(missions["packages"], "name", "任务一份")["billingUnit"], "item");
  EXPECT_DOUBLE_EQ(findBy(catalog, "id", "escort-dam")["terms"]["tierS级"].get<double>(), 30.0);

  // The categories endpoint must name the same set the services carry.
  auto names = get("/api/catalog/categories");
  std::set<std::string> listed;
  for (const auto& c : names) listed.insert(c["name"].get<std::string>());
  EXPECT_EQ(listed, categories);
}

// First checks every service's `online` against the bookable() rule. Then worker01 goes busy, and
// squad-four must drop by exactly one, so worker01 was counted there before.
TEST_F(CatalogTest, OnlineCountsFollowTheWorkersTakingStatus) {
  auto workers = get("/api/workers");
  for (const auto& s : get("/api/catalog"))
    EXPECT_EQ(s["online"].get<int>(), bookable(workers, s["service"].get<std::string>())) << s["id"];

  auto worker = sandbox.login("worker01", "Worker-2026");
  // Moves the session into the worker workspace; the status change below is sent with the worker
  // role.
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(worker));
  auto before = findBy(get("/api/catalog"), "id", "squad-four")["online"].get<int>();
  ASSERT_EQ(sandbox.put("/api/preferences/work-status", {{"接单状态", "忙碌中"}}, Sandbox::bearer(worker, "worker")).status,
            200);
  EXPECT_EQ(findBy(get("/api/catalog"), "id", "squad-four")["online"].get<int>(), before - 1);
}

TEST_F(CatalogTest, WorkersListEveryWorkerWithTheirOwnRecord) {
  auto workers = get("/api/workers");
  std::set<std::string> ids;
  for (const auto& w : workers) {
    SCOPED_TRACE(w.dump());
    ids.insert(w["id"].get<std::string>());
    EXPECT_TRUE(w["name"].is_string() && w["status"].is_string() && w["canAcceptOrders"].is_boolean());
    EXPECT_TRUE(std::set<std::string>({"S级", "A级", "B级", "娱乐"}).count(w["level"].get<std::string>()));
    EXPECT_TRUE(w["certifiedServices"].is_array() && w["certifiedTags"].is_array());
    EXPECT_TRUE(w["count"].is_number_integer() && w["rate"].is_number_integer());
  }
  // Equal sizes mean no worker id is listed twice.
  EXPECT_EQ(ids.size(), workers.size());
  // No player appears; the newcomer does, not bookable.
  EXPECT_FALSE(ids.count("1001"));
  auto newcomer = findBy(workers, "name", "新入驻打手");
  ASSERT_FALSE(newcomer.is_null());
  EXPECT_FALSE(newcomer["canAcceptOrders"].get<bool>());
  EXPECT_FALSE(newcomer["realnameVerified"].get<bool>());
  EXPECT_EQ(findBy(workers, "name", "夜枭")["level"], "S级");

  // A withdrawn worker identity leaves the list.
  ASSERT_EQ(sandbox.post("/api/dev/worker-identity", {{"username", "worker01"}, {"action", "revoke"}}).status, 200);
  EXPECT_TRUE(findBy(get("/api/workers"), "name", "测试打手").is_null());
}

}  // namespace
}  // namespace orvex::test
