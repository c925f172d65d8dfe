// The shared contract: error shapes, the workspace rules (401/403/409), the minimum client
// version (426) and CORS.
#include <gtest/gtest.h>

#include "harness.h"

namespace orvex::test {
namespace {

// A workspace route such as later areas add: guarded by the session's current workspace.
void addWorkspaceProbe(App& app) {
  // Registers a route used only by these tests; it answers only when authenticateWorkspace accepts
  // the request, so each status below is that check's verdict, and it echoes currentRole.
  app.router().get("/api/test/workspace", [&app](http::Request& r) {
    auto session = app.auth().authenticateWorkspace(r);
    if (!session.ok()) return session.failure();
    return http::Response::json({{"role", session->currentRole}});
  });
}

class ContractTest : public ::testing::Test {
 protected:
  // The probe is installed through the Sandbox constructor's second argument, so every test in
  // this fixture can call /api/test/workspace.
  Sandbox sandbox{sandboxOptions(), addWorkspaceProbe};
};

TEST_F(ContractTest, WorkspaceMustBeTheSessionsCurrentOne) {
  auto token = sandbox.login("worker01", "Worker-2026");
  // bearer(token, role) adds a workspace header naming role; a fresh login's current workspace is
  // user, so naming user passes.
  EXPECT_EQ(sandbox.get("/api/test/workspace", Sandbox::bearer(token, "user")).status, 200);
  EXPECT_EQ(sandbox.get("/api/test/workspace", Sandbox::bearer(token)).status, 200);  // start page: no header

  // Naming worker while this session is still on user is a stale workspace, answered 409 with a
  // text detail.
  auto stale = sandbox.get("/api/test/workspace", Sandbox::bearer(token, "worker"));
  EXPECT_EQ(stale.status, 409);
  ASSERT_TRUE(stale.json["detail"].is_string());
  EXPECT_NE(stale.json["detail"].get<std::string>().find("身份已切换"), std::string::npos);

  // A switch in another window leaves this session's workspace alone.
  auto other = sandbox.login("worker01", "Worker-2026");
  // Switching the second session to worker does not move the first one, so the current workspace
  // belongs to each session, not to the account.
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(other));
  EXPECT_EQ(sandbox.get("/api/test/workspace", Sandbox::bearer(token, "user")).status, 200);
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(token));
  EXPECT_EQ(sandbox.get("/api/test/workspace", Sandbox::bearer(token, "worker")).status, 200);
  // After this session switches, user has become the stale name and gets 409, while admin is
  // answered 400 rather than 409.
  EXPECT_EQ(sandbox.get("/api/test/workspace", Sandbox::bearer(token, "user")).status, 409);
  EXPECT_EQ(sandbox.get("/api/test/workspace", Sandbox::bearer(token, "admin")).status, 400);
}

TEST_F(ContractTest, RevokedWorkerIdentityIs403WithItsCode) {
  auto token = sandbox.login("worker01", "Worker-2026");
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(token));
  // Withdraws the worker identity while the session is on worker, so the next worker request must
  // fail.
  auto revoked = sandbox.post("/api/dev/worker-identity", {{"username", "worker01"}, {"action", "revoke"}});
  ASSERT_EQ(revoked.status, 200) << revoked.body;

  auto r = sandbox.get("/api/test/workspace", Sandbox::bearer(token, "worker"));
  // A revoked identity is a 403 whose detail is an object with a code, unlike the text detail of a
  // stale workspace.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json["detail"]["code"], "worker_identity_revoked");
  EXPECT_NE(r.json["detail"]["message"].get<std::string>().find("身份资格已变更"), std::string::npos);

  // The identities answer lets the client fall back to the player workspace.
  auto ids = sandbox.get("/api/auth/identities", Sandbox::bearer(token));
  // Only user is left among the roles after revocation, and switching to it succeeds.
  EXPECT_EQ(ids.json["roles"], Json({"user"}));
  EXPECT_EQ(sandbox.post("/api/auth/switch", {{"role", "user"}}, Sandbox::bearer(token)).status, 200);

  // A new identity has a new epoch.
  auto granted = sandbox.post("/api/dev/worker-identity", {{"username", "worker01"}, {"action", "grant"}});
  // The test expects epoch 2 after one revoke and one grant of this account.
  EXPECT_EQ(granted.json["workerIdentityEpoch"], 2);
}

// Leaving out X-Orvex-Workspace must not keep a withdrawn worker workspace open.
TEST_F(ContractTest, RevokedWorkerWithoutTheWorkspaceHeaderIsNoLongerAWorker) {
  auto token = sandbox.login("worker01", "Worker-2026");
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(token));
  // A worker workspace answer has a performance key and a player one does not; the checks below
  // rely on that difference.
  ASSERT_EQ(sandbox.get("/api/workspace", Sandbox::bearer(token)).json.count("performance"), 1u);
  ASSERT_EQ(sandbox.post("/api/dev/worker-identity", {{"username", "worker01"}, {"action", "revoke"}}).status, 200);

  // Revocation moves the session back to the player workspace.
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(token)).json["currentRole"], "user");
  auto data = sandbox.get("/api/workspace", Sandbox::bearer(token));
  ASSERT_EQ(data.status, 200) << data.body;
  EXPECT_EQ(data.json.count("performance"), 0u);
  auto orders = sandbox.get("/api/orders", Sandbox::bearer(token));
  ASSERT_EQ(orders.status, 200);
  // No order carries dispatchMode, which shows the orders are served in the player's view.
  for (const auto& o : orders.json) EXPECT_FALSE(o.contains("dispatchMode")) << o.dump();

  // A session still marked as worker (the identity withdrawn by any other path) is checked
  // like one that names the workspace.
  auto other = sandbox.login("worker02", "Worker-2026");
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(other));
  {
    auto tx = sandbox.app().database().begin();
    // Writes the row directly instead of using the revoke route, so the session keeps its worker
    // mark; every guarded route must still refuse it with 403 and the revoked code.
    tx.prepare("UPDATE accounts SET role = 'user', worker_revoked = 1 WHERE username = 'worker02'").run();
    tx.commit();
  }
  for (const char* path : {"/api/workspace", "/api/orders", "/api/test/workspace"}) {
    auto r = sandbox.get(path, Sandbox::bearer(other));
    EXPECT_EQ(r.status, 403) << path << " " << r.body;
    EXPECT_EQ(r.json["detail"]["code"], "worker_identity_revoked") << path;
  }
}

TEST_F(ContractTest, ClientBelowTheMinimumVersionGets426) {
  auto token = sandbox.login("player01", "Player-2026");
  // Sends the version header together with a valid user workspace, so only the version gate can
  // change the answer.
  auto withVersion = [&](const std::string& v) {
    auto h = Sandbox::bearer(token, "user");
    h.emplace("X-Orvex-Windows-Version", v);
    return sandbox.get("/api/test/workspace", h);
  };
  EXPECT_EQ(withVersion("0.3.65").status, 200);  // no minimum yet
  ASSERT_EQ(sandbox.put("/api/dev/min-windows-version", {{"version", "0.3.66"}}).status, 200);

  struct Case {
    const char* version;
    int status;
  } cases[] = {{"0.3.65", 426}, {"0.3.66", 200}, {"0.4.0", 200}, {"1.0.0", 200},
               {"0.3.66-beta", 426}, {"garbage", 426}, {"0.3", 426}};
  for (const auto& c : cases) {
    auto r = withVersion(c.version);
    EXPECT_EQ(r.status, c.status) << c.version;
    if (c.status == 426) EXPECT_EQ(r.json["detail"]["code"], "windows_client_update_required") << c.version;
  }
  // Without the header (a browser) nothing is refused; the gate covers auth routes too.
  EXPECT_EQ(sandbox.get("/api/test/workspace", Sandbox::bearer(token, "user")).status, 200);
  // The wrong password does not matter: an old client is refused 426 at login.
  EXPECT_EQ(sandbox.post("/api/auth/login", {{"username", "player01"}, {"password", "x"}},
                         {{"X-Orvex-Windows-Version", "0.3.1"}})
                .status,
            426);
  // A null version clears the minimum, so even 0.0.1 passes again.
  sandbox.put("/api/dev/min-windows-version", {{"version", nullptr}});
  EXPECT_EQ(withVersion("0.0.1").status, 200);
}

TEST_F(ContractTest, ErrorShapes) {
  // Text: a business refusal.
  auto text = sandbox.post("/api/auth/login", {{"username", "player01"}, {"password", "nope"}});
  EXPECT_TRUE(text.json["detail"].is_string());
  // List of msg: invalid input, every problem at once.
  auto list = sandbox.post("/api/auth/register", Json::object());
  ASSERT_EQ(list.status, 422);
  ASSERT_TRUE(list.json["detail"].is_array());
  // An empty register body yields at least six problems in one answer, each with a msg string.
  EXPECT_GE(list.json["detail"].size(), 6u);
  for (const auto& e : list.json["detail"]) EXPECT_TRUE(e["msg"].is_string());
  // Object with message and code.
  sandbox.put("/api/dev/min-windows-version", {{"version", "9.0.0"}});
  // A 9.0.0 minimum with header 0.3.65 makes even /api/health answer 426, which gives the
  // object-shaped detail.
  auto object = sandbox.get("/api/health", {{"X-Orvex-Windows-Version", "0.3.65"}});
  EXPECT_EQ(object.status, 426);
  EXPECT_TRUE(object.json["detail"]["message"].is_string());
  for (const auto* r : {&text, &list, &object}) {
    EXPECT_TRUE(hasDetail(*r));
    EXPECT_NE(r->header("Content-Type").find("application/json"), std::string::npos);
  }
}

TEST_F(ContractTest, CorsAllowsOnlyTheClientsOrigins) {
  for (const char* origin : {"orvex://localhost", "http://orvex.localhost", "https://orvex.localhost",
                             "http://127.0.0.1:8743"}) {
    auto r = sandbox.get("/api/health", {{"Origin", origin}});
    EXPECT_EQ(r.status, 200) << origin;
    // An allowed origin is echoed back exactly in Access-Control-Allow-Origin.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);

    // The preflight asks for every header the client sends; the 204 must list each of them and
    // include PUT among the methods.
    auto pre = sandbox.send("OPTIONS", "/api/auth/switch", {},
                            {{"Origin", origin},
                             {"Access-Control-Request-Method", "POST"},
                             {"Access-Control-Request-Headers",
                              "authorization,content-type,x-orvex-workspace,x-orvex-windows-version"}});
    EXPECT_EQ(pre.status, 204) << origin;
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), origin);
    auto allowed = pre.header("Access-Control-Allow-Headers");
    for (const char* h : {"authorization", "content-type", "x-orvex-workspace", "x-orvex-windows-version"})
      EXPECT_NE(allowed.find(h), std::string::npos) << h;
    EXPECT_NE(pre.header("Access-Control-Allow-Methods").find("PUT"), std::string::npos);
  }
  // Errors carry the header too, so the client can read their detail.
  auto err = sandbox.get("/api/auth/identities", {{"Origin", "orvex://localhost"}});
  // Identities without a token is 401, yet the allow-origin header is still set.
  EXPECT_EQ(err.status, 401);
  EXPECT_EQ(err.header("Access-Control-Allow-Origin"), "orvex://localhost");

  // A different port, the literal null origin and a host that only begins like an allowed one are
  // each refused 403 with no allow-origin header, for plain requests and preflights alike.
  for (const char* origin : {"http://127.0.0.1:8744", "https://evil.example", "null", "orvex://localhost.evil"}) {
    auto r = sandbox.get("/api/health", {{"Origin", origin}});
    EXPECT_EQ(r.status, 403) << origin;
    EXPECT_TRUE(r.header("Access-Control-Allow-Origin").empty()) << origin;
    EXPECT_TRUE(hasDetail(r));
    auto pre = sandbox.send("OPTIONS", "/api/auth/login", {},
                            {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(pre.status, 403) << origin;
    EXPECT_TRUE(pre.header("Access-Control-Allow-Origin").empty());
  }
  auto strangeHeader = sandbox.send("OPTIONS", "/api/auth/login", {},
                                    {{"Origin", "orvex://localhost"},
                                     {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Headers", "content-type, x-forwarded-for"}});
  // A preflight asking for a header outside the client's set is refused outright with 403.
  EXPECT_EQ(strangeHeader.status, 403);
}

}  // namespace
}  // namespace orvex::test
