#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/policy.h"
#include "tools/inline_scripts.h"

namespace orvex::generated {
const assets::AssetTable& fixture_assets();
}

namespace orvex::assets {
namespace {

constexpr const char* base_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; object-src 'none'";

std::string hash(const char* script) { return tools::csp_hash(script); }
const std::string shared_hash = hash("window.shared = 1;");
const std::string global_hash = hash("(function () { window.globalScript = true; })();\n");

// Counts the nonces handed out so each test can see exactly which ones were used.
struct CountingNonces {
  int next = 0;
  std::string operator()() { return "nonce" + std::to_string(++next); }
};

AssetServer server() { return AssetServer(generated::fixture_assets(), base_policy, CountingNonces{}); }

TEST(Assets, ResolvesRequestPaths) {
  struct Case {
    const char* url;
    const char* key;
    const char* content_type;
  };
  const Case cases[] = {
      {"orvex://localhost/", "/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost", "/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/index.html", "/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/user/", "/user/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/user", "/user/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/user/hall", "/user/hall/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/user/hall/?tab=1#x", "/user/hall/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/404", "/404.html", "text/html; charset=utf-8"},
      {"orvex://localhost/assets/app.js", "/assets/app.js", "text/javascript; charset=utf-8"},
      {"orvex://localhost/assets/style.css", "/assets/style.css", "text/css; charset=utf-8"},
      {"orvex://localhost/assets/logo.png", "/assets/logo.png", "image/png"},
      {"orvex://localhost/assets/logo", "/assets/logo", "image/png"},
      {"orvex://localhost/audio/ding.wav", "/audio/ding.wav", "audio/wav"},
      {"orvex://localhost/favicon.ico?v=20261124", "/favicon.ico", "image/x-icon"},
      {"orvex://localhost/data.json", "/data.json", "application/json"},
      {"orvex://localhost/assets/a%20b.txt", "/assets/a b.txt", "text/plain; charset=utf-8"},
      // Unknown paths get the root page, whatever was asked for.
      {"orvex://localhost/nothing/here", "/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/assets/missing.js", "/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/assets/missing.png", "/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/User/", "/index.html", "text/html; charset=utf-8"},
      {"orvex://localhost/assets/a b.txt/x", "/index.html", "text/html; charset=utf-8"},
  };
  auto assets = server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = assets.serve(c.url);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->resolved_key, c.key);
    EXPECT_EQ(response->content_type, c.content_type);
    EXPECT_EQ(response->content_security_policy.has_value(), std::string(c.key).ends_with(".html"));
  }
}

TEST(Assets, ServesTheDecompressedBytes) {
  auto response = server().serve("orvex://localhost/assets/app.js");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "document.documentElement.dataset.ready = \"1\";\n");
}

TEST(Assets, PagePolicyHoldsItsHashesAndTheGlobalOnes) {
  auto response = server().serve("orvex://localhost/user/hall");
  ASSERT_TRUE(response);
  const std::string page_hash = hash("\n  document.body.dataset.page = \"hall\";\n");
  EXPECT_EQ(*response->content_security_policy,
            "default-src 'self'; script-src 'self' " + shared_hash + " " + page_hash + " " + global_hash +
                "; style-src 'self' 'unsafe-inline'; object-src 'none'");
  EXPECT_NE(response->body.find("dataset.page = \"hall\""), std::string::npos);
}

TEST(Assets, PageWithoutInlineScriptsStillGetsTheGlobalHashes) {
  auto response = server().serve("orvex://localhost/worker/");
  ASSERT_TRUE(response);
  EXPECT_EQ(*response->content_security_policy,
            "default-src 'self'; script-src 'self' " + global_hash +
                "; style-src 'self' 'unsafe-inline'; object-src 'none'");
}

TEST(Assets, NoncePlaceholdersAreReplacedAndAdded) {
  auto response = server().serve("orvex://localhost/404.html");
  ASSERT_TRUE(response);
  const auto& body = response->body;
  EXPECT_EQ(body.find("__ORVEX_"), std::string::npos);
  EXPECT_NE(body.find("<script nonce=\"nonce1\""), std::string::npos);
  EXPECT_NE(body.find("<style nonce=\"nonce2\">body"), std::string::npos);
  EXPECT_NE(body.find("<style nonce=\"nonce2\">p"), std::string::npos);
  EXPECT_EQ(*response->content_security_policy,
            "default-src 'self'; script-src 'self' " + global_hash +
                " 'nonce-nonce1'; style-src 'self' 'unsafe-inline' 'nonce-nonce2'; object-src 'none'");
}

TEST(Assets, EachResponseGetsFreshNonces) {
  AssetServer assets(generated::fixture_assets(), base_policy);  // real random nonces
  auto first = assets.serve("orvex://localhost/404.html");
  auto second = assets.serve("orvex://localhost/404.html");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first->content_security_policy, *second->content_security_policy);
  EXPECT_NE(first->body, second->body);
}

TEST(Assets, PlaceholderOfAMissingDirectiveStaysAndAddsNothing) {
  AssetServer assets(generated::fixture_assets(), "default-src 'self'; script-src 'self'", CountingNonces{});
  auto response = assets.serve("orvex://localhost/404.html");
  ASSERT_TRUE(response);
  EXPECT_NE(response->body.find("<style nonce=\"__ORVEX_STYLE_NONCE__\""), std::string::npos);
  EXPECT_EQ(*response->content_security_policy, "default-src 'self'; script-src 'self' " + global_hash +
                                                     " 'nonce-nonce1'");
}

TEST(Assets, NothingToServeWithoutARootPage) {
  static const AssetEntry entries[] = {{"/user/index.html", "", 0}};
  AssetTable table{entries, {}, {}};
  AssetServer assets(table, base_policy);
  EXPECT_FALSE(assets.serve("orvex://localhost/missing"));
}

TEST(Assets, CorruptValueIsNotServed) {
  static const AssetEntry entries[] = {{"/index.html", "not brotli at all", 12}};
  AssetTable table{entries, {}, {}};
  EXPECT_FALSE(AssetServer(table, base_policy).serve("orvex://localhost/"));
}

TEST(Policy, AppendsToNamedDirectivesOnly) {
  Policy policy("default-src 'self';  Script-Src 'self' ;;style-src 'self'");
  policy.append("script-src", "'sha256-x'");
  policy.append("frame-src", "https://nowhere");
  EXPECT_TRUE(policy.has("style-src"));
  EXPECT_FALSE(policy.has("frame-src"));
  EXPECT_EQ(policy.text(), "default-src 'self'; script-src 'self' 'sha256-x'; style-src 'self'");
}

TEST(InlineScripts, FindsOnlyScriptsWithoutSrc) {
  const char* html =
      "<script>a()</script><script src=x.js></script><SCRIPT TYPE=module>b()</SCRIPT>"
      "<script data-src=\"y\">c()</script><scripts>no</scripts><script\nasync src='z'></script>"
      "<script type=\"text/x\" title='a>b'>d()</script><script></script>";
  EXPECT_EQ(tools::inline_scripts(html), (std::vector<std::string>{"a()", "b()", "c()", "d()", ""}));
}

TEST(InlineScripts, HashIsBase64OfSha256WithPadding) {
  // Known digest of the empty string.
  EXPECT_EQ(tools::csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(tools::csp_hash("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
}

}  // namespace
}  // namespace orvex::assets
