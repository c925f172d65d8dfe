#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/message.h"
#include "fake_platform.h"

namespace orvex::bridge {
namespace {

struct Outcome {
  int calls = 0;
  Reply reply;
};

Outcome call(const Dispatcher& d, const std::string& command, const std::string& label = "main",
             Json args = Json::object()) {
  Outcome out;
  Invocation inv;
  inv.command = command;
  inv.args = std::move(args);
  inv.window_label = label;
  inv.url = "orvex://localhost/user/";
  inv.window_minimized = [] { return true; };
  d.dispatch(std::move(inv), [&](Reply r) {
    ++out.calls;
    out.reply = std::move(r);
  });
  return out;
}

Dispatcher shell_dispatcher() {
  Dispatcher d;
  register_shell_commands(d, Services{nullptr, "0.3.65", "cn.orvexesports.user"});
  return d;
}

TEST(Bridge, CommandsAndPermissionSet) {
  struct Case {
    const char* command;
    const char* label;
    bool ok;
    Json result;           // when ok
    std::string_view error;  // when not
  };
  const Case cases[] = {
      {"identity_runtime", "main", true, {{"mobile", false}, {"platform", "windows"}}, {}},
      {"identity_runtime", "other", true, {{"mobile", false}, {"platform", "windows"}}, {}},
      {"app_version", "main", true, "0.3.65", {}},
      {"app_version", "other", false, nullptr, text::not_permitted},
      {"window_is_minimized", "main", true, true, {}},
      {"window_is_minimized", "Main", false, nullptr, text::not_permitted},
      // Granted but provided by the updater module, which this dispatcher does not have.
      {"update_check", "main", false, nullptr, text::not_available},
      {"resource_close", "main", false, nullptr, text::not_available},
      {"update_download_and_install", "other", false, nullptr, text::not_permitted},
      // Outside the permission set and not an own command.
      {"plugin:event|listen", "main", false, nullptr, text::unknown_command},
      {"window_close", "main", false, nullptr, text::unknown_command},
      {"Identity_Runtime", "main", false, nullptr, text::unknown_command},
      {"", "main", false, nullptr, text::unknown_command},
      {"load_remembered_login", "main", false, nullptr, text::unknown_command},
  };
  auto d = shell_dispatcher();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.label);
    auto out = call(d, c.command, c.label);
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.reply.ok, c.ok);
    if (c.ok) EXPECT_EQ(out.reply.result, c.result);
    else EXPECT_EQ(out.reply.error_text, c.error);
  }
}

TEST(Bridge, OnlyPermittedNamesBecomePlatformCommands) {
  Dispatcher d;
  auto noop = [](const Invocation&, Respond r) { r(Reply::value(nullptr)); };
  EXPECT_TRUE(d.add_platform_command("update_check", noop));
  EXPECT_FALSE(d.add_platform_command("plugin:window|close", noop));
  EXPECT_EQ(call(d, "plugin:window|close").reply.error_text, text::unknown_command);
  EXPECT_TRUE(call(d, "update_check").reply.ok);
}

TEST(Bridge, AnswersExactlyOnce) {
  Dispatcher d;
  d.add_own_command("twice", [](const Invocation&, Respond r) {
    r(Reply::value(1));
    r(Reply::value(2));
  });
  d.add_own_command("throws", [](const Invocation&, Respond) { throw std::runtime_error("boom"); });
  auto twice = call(d, "twice");
  EXPECT_EQ(twice.calls, 1);
  EXPECT_EQ(twice.reply.result, 1);
  auto thrown = call(d, "throws");
  EXPECT_EQ(thrown.calls, 1);
  EXPECT_FALSE(thrown.reply.ok);
}

TEST(Bridge, AsyncHandlerAnswersLaterFromTheUiThread) {
  testing::FakePlatform platform;
  Dispatcher d;
  d.add_platform_command("update_check", [&platform](const Invocation& call, Respond respond) {
    auto emit = call.emit;
    platform.run_off_ui_thread([&platform, emit, respond] {
      platform.post_to_ui([emit, respond] {
        emit({{"event", "Progress"}});
        respond(Reply::value({{"available", false}}));
      });
    });
  });
  auto out = call(d, "update_check");
  EXPECT_EQ(out.calls, 0);
  platform.drain();
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.reply.result, (Json{{"available", false}}));
}

TEST(AccessPolicy, MainWindowOnTrustedOriginOnly) {
  struct Case {
    const char* label;
    std::optional<std::string> url;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {"main", "orvex://localhost/user/login", std::nullopt},
      {"main", "orvex://localhost/worker/pool?x=1", std::nullopt},
      {"main", "orvex://localhost/404.html", std::nullopt},  // the path does not matter
      {"main", "http://orvex.localhost/user/", std::nullopt},
      {"main", "http://127.0.0.1:8743/user/login", std::nullopt},  // development origin is served
      {"main", std::nullopt, text::window_unverifiable},
      {"other", std::nullopt, text::window_unverifiable},
      {"other", "orvex://localhost/user/", text::main_window_only},
      {"", "orvex://localhost/user/", text::main_window_only},
      {"main ", "orvex://localhost/user/", text::main_window_only},
      {"main", "https://127.0.0.1:8743/user/", text::main_window_only},
      {"main", "http://127.0.0.1:8780/user/", text::main_window_only},
      {"main", "orvex://user@localhost/user/", text::main_window_only},
      {"main", "https://openapi.alipay.com/", text::main_window_only},
      {"main", "", text::main_window_only},
      {"main", "about:blank", text::main_window_only},
  };
  const navigation::Trust test_build{.development_origin = true, .windows_asset_forms = true};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.url.value_or("<unreadable>"));
    EXPECT_EQ(check_login_access(c.label, c.url, test_build), c.refusal);
  }
  // A run or release build does not hand the saved password to whatever serves the development port.
  EXPECT_EQ(check_login_access("main", "http://127.0.0.1:8743/user/login", navigation::Trust{}), text::main_window_only);
  EXPECT_EQ(check_login_access("main", "http://orvex.localhost/user/", navigation::Trust{}), text::main_window_only);
  EXPECT_EQ(check_login_access("main", "orvex://localhost/user/login", navigation::Trust{}), std::nullopt);
}

TEST(Arguments, StringArgumentsMustBeStrings) {
  Json args = {{"username", "alice"}, {"password", 5}};
  EXPECT_EQ(string_arg(args, "username"), "alice");
  EXPECT_EQ(string_arg(args, "password"), std::nullopt);
  EXPECT_EQ(string_arg(args, "missing"), std::nullopt);
  EXPECT_EQ(string_arg(Json::array(), "username"), std::nullopt);
}

// The page side: messages, the launch secret and the reply envelope.
struct Wire {
  std::vector<std::pair<std::int64_t, Json>> events;
  std::vector<Json> replies;
};

Wire send(const Dispatcher& d, const std::string& message, const std::string& label = "main") {
  Wire wire;
  handle_message(
      d, "s3cret", message, Caller{label, "orvex://localhost/user/"},
      [&](std::int64_t channel, const Json& event) { wire.events.emplace_back(channel, event); },
      [&](std::string reply) { wire.replies.push_back(Json::parse(reply)); });
  return wire;
}

TEST(Messages, RefusedWithoutTheLaunchSecret) {
  auto d = shell_dispatcher();
  const char* refused[] = {
      R"({"command":"identity_runtime"})",
      R"({"secret":"wrong!","command":"identity_runtime"})",
      R"({"secret":"s3cre","command":"identity_runtime"})",
      R"({"secret":null,"command":"identity_runtime"})",
      R"(["s3cret","identity_runtime"])",
      R"(not json)",
  };
  for (const char* m : refused) {
    SCOPED_TRACE(m);
    auto wire = send(d, m);
    ASSERT_EQ(wire.replies.size(), 1u);
    EXPECT_EQ(wire.replies[0], (Json{{"error", text::not_permitted}, {"events", 0}}));
  }
}

TEST(Messages, DecodesAndAnswersInTheEnvelope) {
  auto d = shell_dispatcher();
  EXPECT_EQ(send(d, R"({"secret":"s3cret","command":"identity_runtime"})").replies.at(0),
            (Json{{"ok", {{"mobile", false}, {"platform", "windows"}}}, {"events", 0}}));
  EXPECT_EQ(send(d, R"({"secret":"s3cret","command":"app_version","args":{}})").replies.at(0),
            (Json{{"ok", "0.3.65"}, {"events", 0}}));
  EXPECT_EQ(send(d, R"({"secret":"s3cret","command":"app_version","args":[1]})").replies.at(0),
            (Json{{"error", text::bad_arguments}, {"events", 0}}));
  EXPECT_EQ(send(d, R"({"secret":"s3cret","command":7})").replies.at(0),
            (Json{{"error", text::unknown_command}, {"events", 0}}));
}

// A page message nested deeper than the limit is refused like one that is not JSON, before any
// command sees (or copies) its arguments.
TEST(Messages, NestingPastTheLimitIsRefusedBeforeAnyCommand) {
  Dispatcher d;
  int ran = 0;
  d.add_own_command("echo", [&](const Invocation& call, Respond respond) {
    ++ran;
    respond(Reply::value(call.args));
  });
  auto nested = [](std::size_t depth) {
    return R"({"secret":"s3cret","command":"echo","args":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  auto refused = send(d, nested(450000));
  ASSERT_EQ(refused.replies.size(), 1u);
  EXPECT_EQ(refused.replies[0], (Json{{"error", text::not_permitted}, {"events", 0}}));
  EXPECT_EQ(ran, 0);

  auto served = send(d, nested(8));
  ASSERT_EQ(served.replies.size(), 1u);
  EXPECT_EQ(served.replies[0]["ok"]["x"].dump(), std::string(8, '[') + std::string(8, ']'));
  EXPECT_EQ(ran, 1);
}

TEST(Messages, EventsGoToTheChannelAndAreCountedBeforeTheAnswer) {
  Dispatcher d;
  Wire wire;  // outlives the pending answer below, which still writes to it
  Respond later;
  d.add_platform_command("update_download", [&](const Invocation& call, Respond respond) {
    call.emit({{"event", "Started"}});
    call.emit({{"event", "Progress"}});
    later = respond;
  });
  handle_message(
      d, "s3cret", R"({"secret":"s3cret","command":"update_download","args":{},"channel":42})",
      Caller{"main", "orvex://localhost/user/"},
      [&](std::int64_t channel, const Json& event) { wire.events.emplace_back(channel, event); },
      [&](std::string reply) { wire.replies.push_back(Json::parse(reply)); });
  EXPECT_TRUE(wire.replies.empty());
  ASSERT_EQ(wire.events.size(), 2u);
  EXPECT_EQ(wire.events[0].first, 42);
  EXPECT_EQ(wire.events[1].second, (Json{{"event", "Progress"}}));
  later(Reply::value(nullptr));
  ASSERT_EQ(wire.replies.size(), 1u);
  EXPECT_EQ(wire.replies[0], (Json{{"ok", nullptr}, {"events", 2}}));
}

TEST(Messages, EventsAfterTheAnswerAreDropped) {
  Dispatcher d;
  std::function<void(const Json&)> emit;
  d.add_platform_command("update_download", [&](const Invocation& call, Respond respond) {
    call.emit({{"event", "Started"}});
    emit = call.emit;
    respond(Reply::value(nullptr));
  });
  auto wire = send(d, R"({"secret":"s3cret","command":"update_download","channel":1})");
  emit({{"event", "Late"}});
  ASSERT_EQ(wire.replies.size(), 1u);
  EXPECT_EQ(wire.replies[0], (Json{{"ok", nullptr}, {"events", 1}}));
  EXPECT_EQ(wire.events.size(), 1u);
}

TEST(Messages, ADroppedAnswerIsReportedAndAWithheldOneNeverIs) {
  Dispatcher d;
  Respond kept;
  d.add_platform_command("update_check", [](const Invocation&, Respond) {});  // drops it
  d.add_platform_command("update_install", [](const Invocation&, Respond respond) {
    respond(Reply::process_ending());
  });
  d.add_platform_command("update_download", [&](const Invocation&, Respond respond) { kept = respond; });

  auto dropped = send(d, R"({"secret":"s3cret","command":"update_check","args":{}})");
  ASSERT_EQ(dropped.replies.size(), 1u);
  EXPECT_EQ(dropped.replies[0], (Json{{"error", text::no_answer}, {"events", 0}}));

  // A successful install ends the process: the page must not see it fail on the way out.
  auto installed = send(d, R"({"secret":"s3cret","command":"update_install","args":{}})");
  EXPECT_TRUE(installed.replies.empty());

  auto pending = send(d, R"({"secret":"s3cret","command":"update_download","args":{}})");
  EXPECT_TRUE(pending.replies.empty());
  kept(Reply::value(3));
  kept = nullptr;  // the last copy goes after answering: still one answer
  ASSERT_EQ(pending.replies.size(), 1u);
  EXPECT_EQ(pending.replies[0], (Json{{"ok", 3}, {"events", 0}}));
}

// A server's words in an error text need not be UTF-8; the page still gets an answer and the
// bridge does not throw into its caller (a GLib callback).
TEST(Messages, AnswersTextsThatAreNotUtf8) {
  Dispatcher d;
  d.add_own_command("identity_runtime", [](const Invocation&, Respond respond) {
    respond(Reply::error("update server said \xff\xfe"));
  });
  Wire wire;
  EXPECT_NO_THROW(wire = send(d, R"({"secret":"s3cret","command":"identity_runtime"})"));
  ASSERT_EQ(wire.replies.size(), 1u);
  EXPECT_EQ(wire.replies[0]["error"], "update server said \ufffd\ufffd");
}

TEST(Messages, LaunchSecretsDiffer) {
  auto a = make_launch_secret(), b = make_launch_secret();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvex::bridge
