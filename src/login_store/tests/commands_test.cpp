#include "bridge/bridge.h"
#include "fake_platform.h"
#include "fixture.h"

namespace orvex::login_store {
void register_commands(bridge::Dispatcher&, const bridge::Services&);
}

namespace orvex::login_store::testing {
namespace {

using nlohmann::json;

struct Bridge {
  TempDir dir;
  orvex::testing::FakePlatform platform;
  bridge::Dispatcher dispatcher;
  Bridge() {
    platform.data_dir = dir.path / "cn.orvexesports.user";
    register_commands(dispatcher, bridge::Services{&platform, "0.3.65", "cn.orvexesports.user", "", "", ""});
  }
  bridge::Reply call(const std::string& command, json args = json::object(), std::string label = "main",
                     std::optional<std::string> url = "orvex://localhost/user/login/") {
    std::optional<bridge::Reply> reply;
    bridge::Invocation inv;
    inv.command = command;
    inv.args = std::move(args);
    inv.window_label = std::move(label);
    inv.url = std::move(url);
    dispatcher.dispatch(std::move(inv), [&](bridge::Reply r) { reply = std::move(r); });
    EXPECT_FALSE(reply.has_value() && !platform.background.empty()) << "store work must not answer on the UI thread";
    platform.drain();
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(bridge::Reply::error("no answer"));
  }
  fs::path file() const { return *platform.data_dir / "remembered-login-v1.bin"; }
};

TEST(LoginBridgeCommands, SaveLoadClearFromTheMainWindow) {
  Bridge b;
  auto saved = b.call("save_remembered_login", {{"username", "玩家"}, {"password", "pw\t1"}});
  ASSERT_TRUE(saved.ok) << saved.error_text;
  EXPECT_EQ(saved.result, json({{"saved", true}}));
  EXPECT_TRUE(fs::exists(b.file()));

  // Any page of the embedded origin, and the development origin, may use the store.
  for (const char* url : {"orvex://localhost/worker/pool/", "http://127.0.0.1:8743/user/login"}) {
    auto loaded = b.call("load_remembered_login", json::object(), "main", url);
    ASSERT_TRUE(loaded.ok) << url << ": " << loaded.error_text;
    EXPECT_EQ(loaded.result, json({{"supported", true}, {"credentials", {{"username", "玩家"}, {"password", "pw\t1"}}}}));
  }
  auto cleared = b.call("clear_remembered_login");
  ASSERT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.result, json({{"cleared", true}}));
  EXPECT_FALSE(fs::exists(b.file()));
}

TEST(LoginBridgeCommands, AccessPolicyAndArgumentChecksComeFirst) {
  Bridge b;
  ASSERT_TRUE(b.call("save_remembered_login", {{"username", "alice"}, {"password", "pw"}}).ok);
  auto before = read_file(b.file());

  struct Case {
    const char* command;
    json args;
    std::string label;
    std::optional<std::string> url;
    std::string_view error;
  } cases[] = {
      {"load_remembered_login", json::object(), "other", "orvex://localhost/user/login/", bridge::text::main_window_only},
      {"clear_remembered_login", json::object(), "other", "orvex://localhost/user/login/", bridge::text::main_window_only},
      {"save_remembered_login", {{"username", "x"}, {"password", "y"}}, "main", "https://example.com/", bridge::text::main_window_only},
      {"clear_remembered_login", json::object(), "main", "https://127.0.0.1:8743/", bridge::text::main_window_only},
      {"clear_remembered_login", json::object(), "main", "orvex://user:pw@localhost/user/", bridge::text::main_window_only},
      {"load_remembered_login", json::object(), "main", std::nullopt, bridge::text::window_unverifiable},
      // Argument errors win over the access policy.
      {"save_remembered_login", {{"username", "x"}}, "other", "https://example.com/", bridge::text::bad_arguments},
      {"save_remembered_login", {{"username", 5}, {"password", "y"}}, "main", "orvex://localhost/user/", bridge::text::bad_arguments},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.label + " " + c.url.value_or("(none)"));
    auto r = b.call(c.command, c.args, c.label, c.url);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_text, c.error);
    EXPECT_EQ(read_file(b.file()), before) << "a refused call does not touch the file";
  }
  EXPECT_EQ(b.call("save_remembered_login", {{"username", "a\nb"}, {"password", "y"}}).error_text,
            message::kInvalidCredentials);
}

TEST(LoginBridgeCommands, WithoutDataFolder) {
  Bridge b;
  b.platform.data_dir = std::nullopt;
  EXPECT_EQ(b.call("load_remembered_login").error_text, message::kNoDataFolder);
  EXPECT_EQ(b.call("save_remembered_login", {{"username", "a"}, {"password", "b"}}).error_text, message::kNoDataFolder);
}

}  // namespace
}  // namespace orvex::login_store::testing
