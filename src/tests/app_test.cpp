/*
 * Tests the start-up layer of the app: config validation, the content security policy text, origin
 * trust flags, test certificate acceptance, context building on a fake platform, start-up failure
 * text, the Windows user agent rewrite and, off Windows, the user data directory. Each config test
 * starts from sample(), a copy of the compiled config with known service and payment frame
 * origins, so expected strings can name them. The only shared state is the process environment,
 * which the last test saves and restores.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup.h"
#include "app/user_agent.h"
#include "fake_platform.h"

namespace orvex::generated {
const assets::AssetTable& fixture_assets();
}

namespace orvex::app {
namespace {

// Returns a fresh copy on each call, so a test can change fields without affecting other tests.
Config sample() {
  Config c = compiled_config();
  c.service_origin = "https://api.example.test";
  c.payment_frame_origins = {"https://pay.example.test", "https://cashier.example.test"};
  return c;
}

TEST(Config, CompiledValues) {
  const auto& c = compiled_config();
  EXPECT_EQ(c.product_name, "澜岳电竞");
  EXPECT_EQ(c.app_id, "cn.orvexesports.user");
  EXPECT_EQ(validate(c), "");
}

TEST(Config, PolicyDirectivesInOrder) {
  Config c = sample();
  c.trust_development_origin = true;
  // The expected text fixes the directive order; connect-src lists the service origin and then the
  // development server, and frame-src keeps the payment origins in the order given.
  EXPECT_EQ(content_security_policy(c),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; "
            "connect-src 'self' https://api.example.test http://127.0.0.1:8743; object-src 'none'; "
            "frame-src https://pay.example.test https://cashier.example.test; base-uri 'self'; form-action 'self'");
  // Builds that do not trust the development server do not let the page talk to it either.
  c.trust_development_origin = false;
  // Matching "; object-src" straight after the service origin shows that nothing else follows it
  // in connect-src.
  EXPECT_NE(content_security_policy(c).find("connect-src 'self' https://api.example.test; object-src"),
            std::string::npos);
  EXPECT_FALSE(origin_trust(c).development_origin);
#ifdef _WIN32
  // WebView2 shows the embedded origin as https://orvex.localhost, and only that engine.
  EXPECT_TRUE(origin_trust(c).windows_asset_forms);
#else
  EXPECT_FALSE(origin_trust(c).windows_asset_forms);
#endif
}

TEST(Config, AcceptsTheTestCertificateOnlyInTestBuilds) {
  Config c = sample();
  // Only the two https entries survive, reduced to their host without the port; the http origin
  // and the unparsable entry are dropped, and each kept host is paired with the certificate file.
  c.test_frame_origins = {"https://127.0.0.1:18781", "http://127.0.0.1:9000", "https://cashier.test", "not a url"};
  c.test_frame_cert_file = "/keys/server.pem";
  c.test_build = true;
  using Accepted = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(accepted_certificates(c), (Accepted{{"127.0.0.1", "/keys/server.pem"}, {"cashier.test", "/keys/server.pem"}}));
  c.test_build = false;
  // Acceptance needs both test_build and a non-empty certificate file; turning off either one
  // leaves the list empty.
  EXPECT_TRUE(accepted_certificates(c).empty());
  c.test_build = true;
  c.test_frame_cert_file.clear();
  EXPECT_TRUE(accepted_certificates(c).empty());
}

TEST(Config, RejectsWhatCannotRun) {
  struct Case {
    const char* version;
    const char* origin;
    bool ok;
  };
  // The rejected rows show that validate wants exactly three numeric version parts with no suffix
  // or empty part, and an http or https origin with no path, not even a trailing slash.
  const Case cases[] = {
      {"0.3.65", "http://127.0.0.1:8780", true},
      {"10.0.0", "https://api.example.test", true},
      {"0.3", "http://127.0.0.1:8780", false},
      {"0.3.65-beta", "http://127.0.0.1:8780", false},
      {"0..65", "http://127.0.0.1:8780", false},
      {"0.3.65", "http://127.0.0.1:8780/", false},
      {"0.3.65", "127.0.0.1:8780", false},
      {"0.3.65", "ftp://127.0.0.1", false},
      {"0.3.65", "http://127.0.0.1:8780/api", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.origin);
    Config config = sample();
    config.version = c.version;
    config.service_origin = c.origin;
    EXPECT_EQ(validate(config).empty(), c.ok);
  }
}

TEST(Startup, BuildsTheContextWithTheShellCommands) {
  testing::FakePlatform platform;
  auto context = build_context(sample(), generated::fixture_assets(), platform);
  EXPECT_EQ(context->bridge_secret.size(), 64u);
  bridge::Invocation call;
  call.command = "app_version";
  call.window_label = "main";
  std::optional<bridge::Reply> reply;
  // The reply arrives through the callback; the ASSERT stops the test before the dereference if
  // the callback never ran.
  context->dispatcher.dispatch(call, [&](bridge::Reply r) { reply = r; });
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result, sample().version);
}

TEST(Startup, FailsWithADescription) {
  testing::FakePlatform platform;
  // The table's only entry sits under /user/, and build_context is expected to reject such a table
  // with StartupError.
  static const assets::AssetEntry entries[] = {{"/user/index.html", "", 0}};
  assets::AssetTable no_root{entries, {}, {}};
  EXPECT_THROW(build_context(sample(), no_root, platform), StartupError);
  Config bad = sample();
  bad.version = "x";
  try {
    build_context(bad, generated::fixture_assets(), platform);
    FAIL() << "expected a start-up error";
  } catch (const StartupError& e) {
    // The failure text wraps the exception message, so the bad version x shows up at its end.
    EXPECT_EQ(startup_failure_text(e.what()), "启动澜岳电竞失败：版本号无效：x");
  }
}

TEST(UserAgent, CarriesTheWindowsToken) {
  EXPECT_EQ(windows_user_agent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                               "Version/18.0 Safari/605.1.15"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/18.0 Safari/605.1.15");
  // Input that lacks the usual platform section still comes back carrying the Windows token.
  EXPECT_NE(windows_user_agent("odd").find("Windows NT 10.0"), std::string::npos);
}

#ifndef _WIN32
// Linux's rules; the Windows layer's own tests check Local AppData.
TEST(UserDataDir, FollowsXdgThenHome) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // The values are copied into strings because later setenv calls may invalidate the pointers
  // getenv returned.
  std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
  setenv("XDG_DATA_HOME", "/data/x", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(platform::user_data_dir_for("cn.orvexesports.user"), "/data/x/cn.orvexesports.user");
  // A relative XDG_DATA_HOME is ignored, and the lookup falls back to HOME plus .local/share.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(platform::user_data_dir_for("cn.orvexesports.user"), "/home/u/.local/share/cn.orvexesports.user");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "", 1);
  // With XDG_DATA_HOME unset and HOME empty, no directory can be formed.
  EXPECT_EQ(platform::user_data_dir_for("cn.orvexesports.user"), std::nullopt);
  saved_xdg ? setenv("XDG_DATA_HOME", xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}
#endif

}  // namespace
}  // namespace orvex::app
