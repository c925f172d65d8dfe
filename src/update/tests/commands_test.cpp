/*
 * Runs the update commands end to end against a local HTTPS server, a generated signing key and a
 * fake platform. Each test publishes a manifest and an installer, then sends commands through the
 * dispatcher. The call helper records emitted events and the answer in one trace, in the order the
 * page would receive them, so the tests can check that progress events come before the answer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bridge/bridge.h"
#include "fake_platform.h"
#include "test_signing.h"
#include "test_tls.h"
#include "update/update.h"

namespace orvex::update {
void register_commands(bridge::Dispatcher&, const bridge::Services&);
}

namespace orvex::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UpdateCommands : public ::testing::Test {
protected:
  // Each test gets its own fresh temporary directory for the test PKI and the install marker; the
  // destructor removes it.
  fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "orvex-update-cmd-XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }();
  testing::TlsFiles tls = testing::make_test_pki(dir / "pki", "orvex-test");
  testing::TestHttpsServer server{tls};
  testing::SigningKey key = testing::SigningKey::generate();
  orvex::testing::FakePlatform platform;
  bridge::Dispatcher dispatcher;
  std::vector<json> trace;  // events and the answer, in the order the page would see them

  UpdateCommands() {
    // The manifest URL and the CA file point the updater at the local test server, and the public
    // key matches the one used by publish.
    register_commands(dispatcher, bridge::Services{&platform, "0.3.65", "cn.orvexesports.user",
                                                   server.url("/updates/windows/latest.json"),
                                                   key.pubkey_setting(), tls.ca_cert.string()});
  }
  ~UpdateCommands() override { fs::remove_all(dir); }

  void publish(const std::string& version, const std::string& installer, const std::string& signed_bytes) {
    json manifest = {{"version", version},
                     {"platforms", {{"windows-x86_64-nsis", {{"url", server.url("/setup")},
                                                             {"signature", key.sign(signed_bytes, "version:" + version)}}}}}};
    server.set("/updates/windows/latest.json", testing::Route{manifest.dump(), "application/json"});
    server.set("/setup", testing::Route{installer});
  }

  std::optional<bridge::Reply> call(const std::string& command, json args, const std::string& label = "main") {
    std::optional<bridge::Reply> reply;
    bridge::Invocation inv;
    inv.command = command;
    inv.args = std::move(args);
    inv.window_label = label;
    inv.url = "orvex://localhost/user/";
    inv.emit = [this](const json& e) { trace.push_back(e); };
    // A command that never answers leaves reply empty; a successful install still produces a
    // reply, which the test checks for the withheld flag.
    dispatcher.dispatch(std::move(inv), [&](bridge::Reply r) {
      trace.push_back({{"answer", r.ok}});
      reply = std::move(r);
    });
    // The reply is read only after drain, which the tests rely on to run queued work so the answer
    // is present.
    platform.drain();
    return reply;
  }
};

TEST_F(UpdateCommands, CheckDownloadAndEventsBeforeTheAnswer) {
  publish("0.3.66", std::string(50000, 'x'), std::string(50000, 'x'));
  auto checked = call("update_check", {{"timeout", 5000}});
  ASSERT_TRUE(checked && checked->ok) << (checked ? checked->error_text : "no answer");
  auto handle = checked->result["handle"];

  trace.clear();
  auto downloaded = call("update_download", {{"handle", handle}, {"timeout", 5000}, {"onProgress", 7}});
  ASSERT_TRUE(downloaded && downloaded->ok) << (downloaded ? downloaded->error_text : "no answer");
  // At least four entries: Started, one or more progress events, Finished and then the answer.
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace.front()["event"], "Started");
  EXPECT_EQ(trace[trace.size() - 2]["event"], "Finished");
  EXPECT_EQ(trace.back(), json({{"answer", true}}));

  EXPECT_TRUE(call("resource_close", {{"handle", downloaded->result}})->ok);
  // A handle closes once, so closing it a second time is refused.
  EXPECT_FALSE(call("resource_close", {{"handle", downloaded->result}})->ok);
  EXPECT_TRUE(call("resource_close", {{"handle", handle}})->ok);
}

TEST_F(UpdateCommands, TamperedInstallerIsRefused) {
  // The server delivers "evil bytes" but the signature covers "good bytes", so the download must
  // fail on verification.
  publish("0.3.66", "evil bytes", "good bytes");
  auto checked = call("update_check", json::object());
  ASSERT_TRUE(checked && checked->ok);
  auto r = call("update_download", {{"handle", checked->result["handle"]}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->error_text.find("signature"), std::string::npos) << r->error_text;
}

TEST_F(UpdateCommands, BadArgumentsAndOtherWindowsAreRefused) {
  struct Case {
    const char* command;
    json args;
    std::string_view error;
    std::string label = "main";
  } cases[] = {
      {"update_check", {{"timeout", "5s"}}, bridge::text::bad_arguments},
      {"update_check", {{"timeout", -1}}, bridge::text::bad_arguments},
      {"update_check", {{"headers", {{"X-A", "1\r\nX-B: 2"}}}}, bridge::text::bad_arguments},
      {"update_check", {{"headers", json::array({json::array({"X-A"})})}}, bridge::text::bad_arguments},
      {"update_download", json::object(), bridge::text::bad_arguments},
      {"update_download", {{"handle", "1"}}, bridge::text::bad_arguments},
      {"update_install", {{"updateHandle", 1}}, bridge::text::bad_arguments},
      {"update_install", {{"updateHandle", 1}, {"bytesHandle", 2}, {"restartAfterInstall", "yes"}}, bridge::text::bad_arguments},
      {"resource_close", {{"handle", -3}}, bridge::text::bad_arguments},
      {"update_check", json::object(), bridge::text::not_permitted, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto r = call(c.command, c.args, c.label);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->error_text, c.error);
  }
  publish("0.3.66", "x", "x");
  EXPECT_TRUE(call("update_check", {{"headers", json::array({json::array({"X-A", "1"})})}, {"timeout", 5000}})->ok);
  EXPECT_TRUE(call("update_check", {{"headers", {{"X-A", "1"}}}})->ok);
}

// The real launcher starts the verified installer detached, then the shell is asked to quit.
TEST_F(UpdateCommands, InstallRunsTheInstallerAndQuits) {
  auto marker = dir / "installed";
  // The script writes its arguments to a temporary file and renames it to the marker, so the poll
  // below never reads a partly written file. It then deletes itself.
  std::string installer = "#!/bin/sh\necho \"$@\" > " + (dir / "installed.tmp").string() + "\nmv " +
                          (dir / "installed.tmp").string() + " " + marker.string() + "\nrm -f -- \"$0\"\n";
  publish("0.3.66", installer, installer);
  auto checked = call("update_check", json::object());
  ASSERT_TRUE(checked && checked->ok);
  auto bytes = call("update_download", {{"handle", checked->result["handle"]}});
  ASSERT_TRUE(bytes && bytes->ok) << bytes->error_text;

  auto r = call("update_install", {{"updateHandle", checked->result["handle"]}, {"bytesHandle", bytes->result},
                                   {"restartAfterInstall", true}});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->withheld) << "a successful install never answers the page";
  EXPECT_EQ(platform.quit_status, 0);
  // Polls for up to 1000 × 10 ms, that is ten seconds, because the installer runs detached.
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("--passive --update --restart /", 0), 0u) << line;
}

}  // namespace
}  // namespace orvex::update
