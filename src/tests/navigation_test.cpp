#include <gtest/gtest.h>

#include "navigation/navigation.h"
#include "text/text.h"

namespace orvex::navigation {
namespace {

struct Case {
  const char* url;
  bool trusted;
  bool allowed;  // as a top-level navigation of the main window
};

// Every row is one URL as the web view could report it.
const Case cases[] = {
    // The embedded origin and its view pages.
    {"orvex://localhost/user/", true, true},
    {"orvex://localhost/user", true, true},
    {"orvex://localhost/user/index.html", true, true},
    {"orvex://localhost/worker/index.html", true, true},
    {"orvex://localhost/worker/", true, true},
    {"orvex://localhost/worker/pool/index.html", true, true},
    {"orvex://localhost/worker/notifications", true, true},
    {"orvex://localhost/user/play-menu/", true, true},
    {"orvex://localhost/user/hall?tab=rank#top", true, true},
    {"orvex://localhost/user/hall/?x=1", true, true},
    // Paths that are not listed view pages.
    {"orvex://localhost/", true, false},
    {"orvex://localhost", true, false},
    {"orvex://localhost/index.html", true, false},
    {"orvex://localhost/404.html", true, false},
    {"orvex://localhost/404/index.html", true, false},
    {"orvex://localhost/_not-found/index.html", true, false},
    {"orvex://localhost/worker/pools", true, false},
    {"orvex://localhost/Worker/pool", true, false},
    {"orvex://localhost/user/hall/index.htm", true, false},
    {"orvex://localhost/user/hall//", true, false},
    {"orvex://localhost/user/hall/index.html/", true, false},
    {"orvex://localhost/assets/app.js", true, false},
    // Dot segments are resolved before the comparison, as the URL serialiser does.
    {"orvex://localhost/assets/../user/hall", true, true},
    {"orvex://localhost/user/hall/%2e%2e/", true, true},
    {"orvex://localhost/user/../index.html", true, false},
    // The Windows forms of the embedded origin.
    {"http://orvex.localhost/user/", true, true},
    {"https://orvex.localhost/worker/pool", true, true},
    {"HTTPS://ORVEX.LOCALHOST/user/", true, true},
    {"http://orvex.localhost:80/user/", true, true},
    {"https://orvex.localhost:443/user/", true, true},
    {"http://orvex.localhost:443/user/", false, false},
    {"https://orvex.localhost:80/user/", false, false},
    {"http://orvex.localhost:8080/user/", false, false},
    {"http:\\\\orvex.localhost\\user\\hall", true, true},
    {"http://orvex.localhost./user/", false, false},
    {"http://xorvex.localhost/user/", false, false},
    {"ws://orvex.localhost/user/", false, false},
    // The asset scheme is not special: 80 is an explicit port there, and the host keeps its case.
    {"orvex://localhost:80/user/", false, false},
    {"orvex://localhost:443/user/", false, false},
    {"orvex://LOCALHOST/user/", false, false},
    {"ORVEX://localhost/user/", true, true},
    {"orvex://127.0.0.1/user/", false, false},
    {"orvex:/user/", false, false},
    {"orvex:///user/", false, false},
    // User name or password.
    {"orvex://admin@localhost/user/", false, false},
    {"orvex://:secret@localhost/user/", false, false},
    {"orvex://admin:secret@localhost/user/", false, false},
    {"http://user@orvex.localhost/user/", false, false},
    {"http://a:b@127.0.0.1:8743/user/", false, false},
    {"http://:@127.0.0.1:8743/user/", true, true},  // empty user info serialises to nothing
    {"http://evil.example@orvex.localhost/user/", false, false},
    {"http://orvex.localhost@evil.example/user/", false, false},
    // The development origin: HTTP, 127.0.0.1, port 8743 only.
    {"http://127.0.0.1:8743/user/", true, true},
    {"http://127.0.0.1:8743/", true, false},
    {"https://127.0.0.1:8743/user/", false, false},
    {"http://127.0.0.1/user/", false, false},
    {"http://127.0.0.1:80/user/", false, false},
    {"http://127.0.0.1:8744/user/", false, false},
    {"http://localhost:8743/user/", false, false},
    {"http://2130706433:8743/user/", true, true},  // the same address written as one number
    {"http://0x7f.1:8743/user/", true, true},
    {"http://127.0.0.1.:8743/user/", true, true},
    {"http://127.0.0.01:8743/user/", true, true},
    {"http://127.0.0.256:8743/user/", false, false},
    {"http://[::1]:8743/user/", false, false},
    {"http://127.0.0.1:08743/user/", true, true},
    {"http://127.0.0.1:99999/user/", false, false},
    // Other origins.
    {"https://openapi.alipay.com/gateway.do", false, false},
    {"http://127.0.0.1:8780/user/", false, false},
    {"about:blank", false, false},
    {"data:text/html,<p>x</p>", false, false},
    {"javascript:alert(1)", false, false},
    {"file:///user/index.html", false, false},
    {"blob:orvex://localhost/1234", false, false},
    {"", false, false},
    {"not a url", false, false},
    {"  orvex://localhost/user/\n", true, true},
    {"orvex://local\thost/user/", true, true},
    {"http://orvex%2Elocalhost/user/", true, true},
    {"http://orvex.localhost%00/user/", false, false},
    {"http://orvex.ｌocalhost/user/", false, false},
};

// The table above is read with every origin trusted (a test build on Windows); per-build trust below.
constexpr Trust everything{.development_origin = true, .windows_asset_forms = true};

TEST(Navigation, TrustedOriginAndAllowList) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_trusted_origin(c.url, everything), c.trusted);
    EXPECT_EQ(is_allowed_navigation(c.url, everything), c.allowed);
  }
}

TEST(Navigation, DevelopmentOriginAndWindowsFormsOnlyWhereTrusted) {
  struct Case {
    const char* url;
    bool run_build;    // no development origin, not the Windows layer
    bool test_build;   // development origin, not the Windows layer
    bool windows_run;  // the Windows layer of a run build
  } rows[] = {
      {"orvex://localhost/user/", true, true, true},
      {"http://127.0.0.1:8743/user/", false, true, false},
      {"http://2130706433:8743/user/login", false, true, false},
      {"http://orvex.localhost/user/", false, false, true},
      {"https://orvex.localhost/worker/pool", false, false, true},
  };
  const Trust run{}, test{.development_origin = true}, windows{.windows_asset_forms = true};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(is_trusted_origin(r.url, run), r.run_build);
    EXPECT_EQ(is_allowed_navigation(r.url, run), r.run_build);
    EXPECT_EQ(is_trusted_origin(r.url, test), r.test_build);
    EXPECT_EQ(is_allowed_navigation(r.url, test), r.test_build);
    EXPECT_EQ(is_trusted_origin(r.url, windows), r.windows_run);
  }
}

TEST(Navigation, BridgeScriptGoesOnlyToTrustedOrigins) {
  EXPECT_EQ(bridge_script_origins(Trust{}), std::vector<std::string>{"orvex://localhost"});
  EXPECT_EQ(bridge_script_patterns(Trust{}), std::vector<std::string>{"orvex://localhost/*"});
  EXPECT_EQ(bridge_script_origins(Trust{.development_origin = true}),
            (std::vector<std::string>{"orvex://localhost", "http://127.0.0.1:8743"}));
  // Engine patterns have no port; the script checks the origin's port itself.
  EXPECT_EQ(bridge_script_patterns(Trust{.development_origin = true}),
            (std::vector<std::string>{"orvex://localhost/*", "http://127.0.0.1/*"}));
  EXPECT_EQ(bridge_script_patterns(everything),
            (std::vector<std::string>{"orvex://localhost/*", "http://orvex.localhost/*", "https://orvex.localhost/*",
                                      "http://127.0.0.1/*"}));
  for (const auto& origin : bridge_script_origins(everything)) EXPECT_TRUE(is_trusted_origin(origin + "/", everything));
}

// The first decision on a load, before any request leaves the process.
TEST(Navigation, LoadsThatMayStart) {
  const std::vector<std::string> frames{"https://openapi.alipay.com", "https://excashier-sandbox.dl.alipaydev.com"};
  const Trust test{.development_origin = true};
  struct Case {
    const char* url;
    bool may_start;
  } rows[] = {
      {"orvex://localhost/user/hall/", true},
      {"orvex://localhost/index.html", true},  // a frame of the own origin; top level is refused on response
      {"about:srcdoc", true},
      {"https://openapi.alipay.com/gateway.do?x=1", true},
      {"https://openapi.alipay.com:443/gateway.do", true},
      {"https://excashier-sandbox.dl.alipaydev.com/standard/auth.htm", true},
      {"http://127.0.0.1:8743/user/login/", true},
      // Off the allow-list and outside frame-src: refused before the request is sent.
      {"https://evil.example/?leak=secret", false},
      {"http://openapi.alipay.com/gateway.do", false},
      {"https://openapi.alipay.com:8443/gateway.do", false},
      {"https://openapi.alipay.com.evil.example/", false},
      {"https://user@openapi.alipay.com/", false},
      {"http://127.0.0.1:8780/api/health", false},
      {"http://127.0.0.1:8743/", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"blob:orvex://localhost/1234", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(may_start_load(r.url, test, frames), r.may_start);
  }
  EXPECT_FALSE(may_start_load("http://127.0.0.1:8743/user/login/", Trust{}, frames));
}

// What a platform refuses for top-level loads although may_start_load lets frames load it.
TEST(Navigation, FrameOnlyOriginsInTheirSerialisedForm) {
  const std::vector<std::string> frames{"https://OpenAPI.Alipay.com", "https://openapi.alipay.com:443/",
                                        "https://127.0.0.1:18781",   "http://127.0.0.1:8743",
                                        "ftp://files.example",        "not a url"};
  EXPECT_EQ(frame_only_origins(frames, Trust{.development_origin = true}),
            (std::vector<std::string>{"https://openapi.alipay.com", "https://127.0.0.1:18781"}));
  EXPECT_EQ(frame_only_origins(frames, Trust{}),
            (std::vector<std::string>{"https://openapi.alipay.com", "https://127.0.0.1:18781", "http://127.0.0.1:8743"}));
}

TEST(Navigation, NormalisesOnlyOneSuffix) {
  EXPECT_EQ(normalise_view_path("/worker/index.html"), "/worker");
  EXPECT_EQ(normalise_view_path("/worker/"), "/worker");
  EXPECT_EQ(normalise_view_path("/worker//"), "/worker/");
  EXPECT_EQ(normalise_view_path("/index.html"), "");
  EXPECT_EQ(normalise_view_path("/"), "");
  EXPECT_EQ(normalise_view_path("/user/index.html/"), "/user/index.html");
}

TEST(Url, SplitsTheParts) {
  auto url = parse_url("HTTP://Me:pw@Example.COM:8080/a/./b/../c?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->username, "Me");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, "/a/c");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
}

}  // namespace
}  // namespace orvex::navigation

namespace orvex::text {
namespace {

TEST(Text, PercentDecodingAndLowerCase) {
  EXPECT_EQ(percent_decode("/a%20b%2Fc%zz%4"), "/a b/c%zz%4");
  EXPECT_EQ(percent_decode("%E5%AF%86"), "密");
  EXPECT_EQ(ascii_lower("HTTPS://Orvex.LOCALHOST/Ä"), "https://orvex.localhost/Ä");
}

}  // namespace
}  // namespace orvex::text
