// The contract rules on every route the frames poll: a session is required, the workspace
// header must be the session's current one, back-office accounts are refused, and odd query
// strings never turn into a server error.
#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace orvex::test {
namespace {

TEST(FrameContractTest, EveryFrameReadFollowsTheSessionRules) {
  Sandbox sandbox;
  auto player = sandbox.login("player01", "Player-2026");
  auto worker = sandbox.login("worker01", "Worker-2026");  // current workspace: user
  auto admin = sandbox.post("/api/dev/login", {{"username", "admin01"}, {"role", "admin"}}).json["token"];

  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", {{"X-Orvex-Workspace", "user"}}, 401},
      {"unknown token", Sandbox::bearer("not-a-token", "user"), 401},
      {"workspace switched elsewhere", Sandbox::bearer(worker, "worker"), 409},
      {"player in the worker workspace", Sandbox::bearer(player, "worker"), 403},
      {"unknown workspace", Sandbox::bearer(player, "admin"), 400},
      {"back office", Sandbox::bearer(admin.is_string() ? admin.get<std::string>() : "", ""), 403},
      {"player", Sandbox::bearer(player, "user"), 200},
      {"start page without header", Sandbox::bearer(player), 200},
  };
  for (const char* path : kFrameReads)
    for (const auto& c : cases) {
      auto r = sandbox.get(path, c.headers);
      EXPECT_EQ(r.status, c.status) << path << " [" << c.what << "]: " << r.body;
      if (c.status >= 400) EXPECT_TRUE(hasDetail(r)) << path << " [" << c.what << "]";
      if (c.status == 409) {
        ASSERT_TRUE(r.json["detail"].is_string());
        EXPECT_NE(r.json["detail"].get<std::string>().find("身份已切换"), std::string::npos);
      }
      // Odd query strings change nothing.
      auto odd = sandbox.get(std::string(path) + (std::string(path).find('?') == std::string::npos ? "?" : "&") +
                                 "before=%zz&q=%00&worker=' OR 1=1 --",
                             c.headers);
      EXPECT_LT(odd.status, 500) << path << " [" << c.what << "] with odd query";
    }
}

TEST(FrameContractTest, PreferenceWritesFollowTheSessionRules) {
  Sandbox sandbox;
  auto worker = sandbox.login("worker01", "Worker-2026");
  Json body = {{"昵称", "猫"}, {"个性签名", "签名"}};
  EXPECT_EQ(sandbox.put("/api/preferences/edit-profile", body, {{"X-Orvex-Workspace", "user"}}).status, 401);
  auto stale = sandbox.put("/api/preferences/edit-profile", body, Sandbox::bearer(worker, "worker"));
  EXPECT_EQ(stale.status, 409);
  // Nothing was stored by the refused write.
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(worker));
  EXPECT_FALSE(sandbox.get("/api/workspace", Sandbox::bearer(worker, "worker")).json["records"].contains("edit-profile"));
}

}  // namespace
}  // namespace orvex::test
