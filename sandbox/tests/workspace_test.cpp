// The workspace record and the preference writes that fill its `records`: what the frame
// stores as records[key] must be what the next poll reads back, per account and workspace.
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "market/caller.h"

namespace orvex::test {
namespace {

// Each test starts from a fresh seeded sandbox with the seeded player logged in; sandbox is
// declared first because player's initialiser logs in through it.
class WorkspaceTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  std::string player = sandbox.login("player01", "Player-2026");

  // The workspace name in the bearer headers selects which workspace is read; callers get the JSON
  // only after the status is checked.
  Json workspace(const std::string& token, const std::string& ws = "user") {
    auto r = sandbox.get("/api/workspace", Sandbox::bearer(token, ws));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json;
  }
  Reply save(const std::string& token, const std::string& key, const Json& body, const std::string& ws = "user") {
    return sandbox.put("/api/preferences/" + key, body, Sandbox::bearer(token, ws));
  }
  // Uses the sandbox clock in Beijing time, so "today" matches the server's date checks rather
  // than the host's.
  std::string today() { return market::beijingDate(sandbox.app().clock().nowMs()); }
};

TEST_F(WorkspaceTest, SeededRecordHoldsNoticesReviewsAndRecords) {
  auto w = workspace(player);
  EXPECT_EQ(w["records"]["favorite"], Json({{"夜枭", true}, {"灰狼", true}}));
  EXPECT_EQ(w["records"]["game-profile"]["平台"], "PC端");
  EXPECT_EQ(w["supportContact"]["staff"], "小澜");

  std::set<std::string> positions;
  int unseen = 0;
  for (const auto& n : w["notices"]) {
    positions.insert(n["position"].get<std::string>());
    // Counts the notices whose seen flag is false.
    unseen += !n["seen"].get<bool>();
    // Every notice carries these five fields as strings.
    for (const char* f : {"id", "kind", "title", "body", "time"}) EXPECT_TRUE(n[f].is_string()) << f;
  }
  EXPECT_EQ(positions, (std::set<std::string>{"订单通知", "资金通知", "站内通知", "平台公告", "帮助中心"}));
  // Read marks: the two notices the player opened are seen; the seeded unread ones and the
  // notices the seeded orders' own events wrote are not.
  EXPECT_GE(unseen, 3);
  EXPECT_TRUE(findBy(w["notices"], "id", "notice-security")["seen"].get<bool>());
  EXPECT_TRUE(findBy(w["notices"], "id", "notice-aftersale-guide")["seen"].get<bool>());
  EXPECT_FALSE(findBy(w["notices"], "id", "notice-weekend")["seen"].get<bool>());
  // Order notices link to their order by id.
  for (const auto& n : w["notices"])
    if (n["kind"] == "order") EXPECT_TRUE(n["order_id"].is_string()) << n.dump();
  // The worker-only announcement stays in the worker workspace.
  EXPECT_TRUE(findBy(w["notices"], "id", "notice-worker-rules").is_null());

  // The review belongs to the completed order and scores each of its workers.
  auto orders = sandbox.get("/api/orders", Sandbox::bearer(player, "user")).json;
  // The only review belongs to the order that is 已完成 and scores each of its two workers by name.
  ASSERT_EQ(w["reviews"].size(), 1u);
  EXPECT_EQ(w["reviews"][0]["order_id"], findBy(orders, "status", "已完成")["id"]);
  EXPECT_EQ(w["reviews"][0]["workerScores"], Json({{"夜枭", 5}, {"北辰", 4}}));
}

TEST_F(WorkspaceTest, SavedPreferencesComeBackAsRecords) {
  // A null saved value means the reply must echo the body unchanged; otherwise saved holds the
  // expected normalised record: the nickname trimmed and files dropped, or the favourite merged
  // into the existing map.
  struct Case {
    const char* key;
    Json body;
    Json saved;  // null: the body itself
  } cases[] = {
      {"edit-profile", {{"昵称", " 夜行的猫 "}, {"个性签名", "周末常在线"}, {"files", Json::array()}},
       {{"昵称", "夜行的猫"}, {"个性签名", "周末常在线"}}},
      {"game-profile", {{"游戏昵称", "猫猫"}, {"游戏 UID", "uid_2026-1"}, {"平台", "移动端"}, {"服务区", "微信区"}}, nullptr},
      {"schedule", {{"服务日期", today()}, {"开始时间", "21:00"}}, nullptr},
      {"favorite", {{"name", "北辰"}, {"enabled", true}}, {{"夜枭", true}, {"灰狼", true}, {"北辰", true}}},
  };
  for (const auto& c : cases) {
    auto r = save(player, c.key, c.body);
    ASSERT_EQ(r.status, 200) << c.key << ": " << r.body;
    // Both the PUT reply and the next workspace poll must equal the expected record.
    Json expected = c.saved.is_null() ? c.body : c.saved;
    EXPECT_EQ(r.json, expected) << c.key;
    EXPECT_EQ(workspace(player)["records"][c.key], expected) << c.key;
  }
}

TEST_F(WorkspaceTest, FavouritesAreOneMapByWorkerName) {
  // Disabling 夜枭 removes only that key and leaves 灰狼.
  auto r = save(player, "favorite", {{"name", "夜枭"}, {"enabled", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, Json({{"灰狼", true}}));
  // Removing a name that is not there (or a worker who left) is harmless.
  EXPECT_EQ(save(player, "favorite", {{"name", "早已离开的打手"}, {"enabled", false}}).json, Json({{"灰狼", true}}));

  // Enabling a name with no worker account is refused with 404 and a detail, and the map stays as
  // it was.
  auto unknown = save(player, "favorite", {{"name", "不存在的打手"}, {"enabled", true}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(hasDetail(unknown));
  // A player is no worker, even with a known account name.
  EXPECT_EQ(save(player, "favorite", {{"name", "测试玩家"}, {"enabled", true}}).status, 404);
  EXPECT_EQ(workspace(player)["records"]["favorite"], Json({{"灰狼", true}}));
}

// Display names repeat and change; a favourite belongs to one worker account.
TEST_F(WorkspaceTest, FavouritesFollowTheWorkerAccountNotTheName) {
  // Opens a second worker account under the display name 夜枭; the loop finds its id as the 夜枭 that
  // is not 2001.
  openAccount(sandbox, "worker-twin", "夜枭", "worker", "worker");
  std::string twin;
  for (const auto& w : sandbox.get("/api/workers", Sandbox::bearer(player, "user")).json)
    if (w["name"] == "夜枭" && w["id"] != "2001") twin = w["id"].get<std::string>();
  ASSERT_FALSE(twin.empty());

  // workerId picks which 夜枭 is meant; the reply is still a map keyed by display name.
  auto r = save(player, "favorite", {{"name", "夜枭"}, {"workerId", "2001"}, {"enabled", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, Json({{"灰狼", true}}));
  ASSERT_EQ(save(player, "favorite", {{"name", "夜枭"}, {"workerId", twin}, {"enabled", true}}).status, 200);
  // Removing the other 夜枭 leaves the twin's favourite alone.
  EXPECT_EQ(save(player, "favorite", {{"name", "夜枭"}, {"workerId", "2001"}, {"enabled", false}}).json,
            Json({{"夜枭", true}, {"灰狼", true}}));
  {
    // The favorites table stores worker ids, not names: account 1001 ends up with 2003 and the
    // twin.
    auto conn = sandbox.app().database().lease();
    auto st = conn->prepare("SELECT worker_id FROM favorites WHERE account_id = 1001 ORDER BY worker_id");
    std::vector<std::string> ids;
    while (st.step()) ids.push_back(std::to_string(st.integer(0)));
    EXPECT_EQ(ids, (std::vector<std::string>{"2003", twin}));
  }
  // A renamed worker stays a favourite, under the new name.
  {
    // Renames worker 2003 directly in the database; the favourites map is built from current
    // names, so it shows the new name.
    auto tx = sandbox.app().database().begin();
    tx.prepare("UPDATE accounts SET name = '灰狼二代' WHERE id = 2003").run();
    tx.commit();
  }
  EXPECT_EQ(workspace(player)["records"]["favorite"], Json({{"夜枭", true}, {"灰狼二代", true}}));

  // A workerId whose account does not carry the given name gets 404; an id with a leading zero or
  // given as a number is refused as malformed with 422.
  EXPECT_EQ(save(player, "favorite", {{"name", "北辰"}, {"workerId", "2001"}, {"enabled", true}}).status, 404);
  EXPECT_EQ(save(player, "favorite", {{"name", "北辰"}, {"workerId", "02002"}, {"enabled", true}}).status, 422);
  EXPECT_EQ(save(player, "favorite", {{"name", "北辰"}, {"workerId", 2002}, {"enabled", true}}).status, 422);
}

TEST_F(WorkspaceTest, RecordsArePerAccountAndWorkspace) {
  // A new account starts with an empty favourites object, and another account's saved profile does
  // not reach this player.
  auto other = openAccount(sandbox, "player-other", "另一位玩家");
  ASSERT_EQ(save(other, "edit-profile", {{"昵称", "别人"}, {"个性签名", "别人的签名"}}).status, 200);
  EXPECT_FALSE(workspace(player)["records"].contains("edit-profile"));
  EXPECT_EQ(workspace(other)["records"]["favorite"], Json::object());

  auto worker = sandbox.login("worker01", "Worker-2026");
  // worker01 saves a profile in the user workspace before switching roles; the worker workspace
  // must not see it.
  ASSERT_EQ(save(worker, "edit-profile", {{"昵称", "玩家身份的昵称"}, {"个性签名", "玩家签名"}}).status, 200);
  ASSERT_EQ(sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(worker)).status, 200);
  auto ws = workspace(worker, "worker");
  EXPECT_FALSE(ws["records"].contains("edit-profile"));
  // The worker workspace adds performance records and discipline lists, and shows the worker-only
  // notice but not the player-side weekend notice.
  EXPECT_TRUE(ws["performance"]["records"].is_array());
  EXPECT_TRUE(ws["discipline"].is_array());
  EXPECT_FALSE(findBy(ws["notices"], "id", "notice-worker-rules").is_null());
  EXPECT_TRUE(findBy(ws["notices"], "id", "notice-weekend").is_null());
}

TEST_F(WorkspaceTest, WorkStatusDrivesTheWorkersList) {
  auto worker = sandbox.login("worker01", "Worker-2026");
  ASSERT_EQ(sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(worker)).status, 200);
  auto entry = [&] {
    auto list = sandbox.get("/api/workers", Sandbox::bearer(player, "user")).json;
    return findBy(list, "name", "测试打手");
  };
  EXPECT_TRUE(entry()["canAcceptOrders"].get<bool>());

  // Setting the status to 休息中 makes the hall list show that status and refuse orders; setting 可接单
  // back restores bookability.
  ASSERT_EQ(save(worker, "work-status", {{"接单状态", "休息中"}}, "worker").status, 200);
  EXPECT_EQ(entry()["status"], "休息中");
  EXPECT_FALSE(entry()["canAcceptOrders"].get<bool>());
  ASSERT_EQ(save(worker, "work-status", {{"接单状态", "可接单"}}, "worker").status, 200);
  EXPECT_TRUE(entry()["canAcceptOrders"].get<bool>());
  EXPECT_EQ(workspace(worker, "worker")["records"]["work-status"], Json({{"接单状态", "可接单"}}));

  // Keys of the other workspace are refused there.
  EXPECT_EQ(save(player, "work-status", {{"接单状态", "可接单"}}).status, 403);
  EXPECT_EQ(save(worker, "favorite", {{"name", "夜枭"}, {"enabled", true}}, "worker").status, 403);
}

TEST_F(WorkspaceTest, BadPreferenceInputIsRefusedAndLosesNothing) {
  auto before = workspace(player)["records"];
  // Yesterday on the sandbox clock, in Beijing time, for the past-date case.
  std::string yesterday = market::beijingDate(sandbox.app().clock().nowMs() - 24LL * 3600 * 1000);
  struct Case {
    const char* key;
    std::string body;
    int status;
  } cases[] = {
      {"edit-profile", "{\"昵称\": ", 400},
      {"edit-profile", "[1, 2]", 422},
      {"edit-profile", R"({"昵称": "猫"})", 422},
      {"edit-profile", R"({"昵称": 7, "个性签名": "x"})", 422},
      {"edit-profile", R"({"昵称": "   ", "个性签名": "x"})", 422},
      {"edit-profile", R"({"昵称": "一二三四五六七八九十一二三四五六七八九十一", "个性签名": "x"})", 422},
      {"game-profile", R"({"游戏昵称": "猫", "游戏 UID": "a b", "平台": "PC端", "服务区": "QQ区"})", 422},
      {"game-profile", R"({"游戏昵称": "猫", "游戏 UID": "ab", "平台": "主机端", "服务区": "QQ区"})", 422},
      {"schedule", R"({"服务日期": "2026-02-29", "开始时间": "18:00"})", 422},
      {"schedule", R"({"服务日期": "2026/12/31", "开始时间": "18:00"})", 422},
      {"schedule", R"({"服务日期": ")" + yesterday + R"(", "开始时间": "18:00"})", 422},
      {"schedule", R"({"服务日期": "2099-01-01", "开始时间": "17:30"})", 422},
      {"favorite", R"({"name": "夜枭"})", 422},
      {"favorite", R"({"name": "夜枭", "enabled": "true"})", 422},
      {"favorite", R"({"name": ["夜枭"], "enabled": true})", 422},
      {"account-avatar", R"({"url": "data:image/webp;base64,AAAA"})", 404},
      {"no-such-key", R"({})", 404},
      {"work-status", R"({"接单状态": "可接单"})", 403},
  };
  for (const auto& c : cases) {
    // Sends raw text with a JSON content type, so even broken JSON reaches the server as written.
    auto r = sandbox.send("PUT", std::string("/api/preferences/") + c.key, c.body,
                          [&] {
                            auto h = Sandbox::bearer(player, "user");
                            h.emplace("Content-Type", "application/json");
                            return h;
                          }());
    EXPECT_EQ(r.status, c.status) << c.key << " " << c.body << ": " << r.body;
    // Every refusal, whatever its status, carries a detail.
    EXPECT_TRUE(hasDetail(r)) << c.key << " " << c.body << ": " << r.body;
  }
  // No refused write may alter any stored record.
  EXPECT_EQ(workspace(player)["records"], before);
}

}  // namespace
}  // namespace orvex::test
