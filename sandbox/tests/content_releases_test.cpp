/*
 * Checks the sandbox's editable site content, stored images and platform rules, and its update
 * feed served from a releases folder. The release tests build a throwaway CA and a signed release
 * with shell scripts from the source tree. They then start a sandbox with TLS on a port it picks
 * and read the manifest and installer back over both TLS and plain HTTP. A fault rule throttles
 * one download. A sandbox with no releases folder answers the manifest with a 404 that carries a
 * detail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// Resolves a helper script from the source tree named by ORVEX_SOURCE_DIR, so these tests need
// that checkout present when they run.
std::string script(const std::string& name) { return std::string(ORVEX_SOURCE_DIR) + "/scripts/" + name; }

// Makes a fresh directory per process and name: the pid keeps parallel runs apart, and remove_all
// first clears anything an interrupted earlier run left behind.
fs::path tempDir(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("orvex-sandbox-test-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(ContentTest, SiteContentRulesAndImages) {
  Sandbox sandbox;
  auto content = sandbox.get("/api/site-content");
  ASSERT_EQ(content.status, 200);
  EXPECT_EQ(content.json["runtime"], "sandbox");
  EXPECT_EQ(content.json["sections"]["brand"]["name"], "澜岳电竞");
  EXPECT_EQ(content.json["sections"]["category-missions"]["icon"], "clipboardList");

  // A partial edit: name and logo replace their fields, a null footer deletes that field, and
  // fields not named, such as tagline, keep their values, as the checks below show.
  auto edit = sandbox.put("/api/dev/site-content",
                          {{"sections", {{"brand", {{"name", "测试品牌"}, {"logo", "site-image:sample-gold"}, {"footer", nullptr}}}}},
                           {"runtime", "alipay_sandbox"}});
  ASSERT_EQ(edit.status, 200) << edit.body;
  content = sandbox.get("/api/site-content");
  EXPECT_EQ(content.json["sections"]["brand"]["name"], "测试品牌");
  EXPECT_EQ(content.json["sections"]["brand"]["tagline"], "专业开黑 · 靠谱上分");  // other fields kept
  EXPECT_FALSE(content.json["sections"]["brand"].contains("footer"));
  EXPECT_EQ(content.json["runtime"], "alipay_sandbox");

  auto image = sandbox.get("/api/site-images/sample-gold");
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.header("Content-Type"), "image/png");
  // A PNG file starts with one byte and then the letters PNG, so bytes 1 to 3 show the stored
  // sample is a real PNG.
  EXPECT_EQ(image.body.substr(1, 3), "PNG");
  EXPECT_EQ(sandbox.get("/api/site-images/missing").status, 404);

  // The test expects this base64 payload to come back as the four bytes RIFF; a text/html content
  // type is refused with 422 whatever the data.
  auto upload = sandbox.put("/api/dev/site-images/logo-2", {{"contentType", "image/webp"}, {"base64", "UklGRg=="}});
  ASSERT_EQ(upload.status, 200) << upload.body;
  EXPECT_EQ(upload.json["value"], "site-image:logo-2");
  EXPECT_EQ(sandbox.get("/api/site-images/logo-2").body, "RIFF");
  EXPECT_EQ(sandbox.put("/api/dev/site-images/x", {{"contentType", "text/html"}, {"base64", "PGI+"}}).status, 422);

  auto rules = sandbox.get("/api/platform/rules");
  ASSERT_EQ(rules.status, 200);
  EXPECT_EQ(rules.json["acceptanceHours"], 24);
  EXPECT_EQ(rules.json["allowCancel"], true);
  EXPECT_TRUE(rules.json["serviceGuidance"].is_string());
  // Only two fields are sent; afterSaleDays keeps its 3, so rule edits merge into the stored rules
  // like content edits do.
  sandbox.put("/api/dev/platform-rules", {{"acceptanceHours", 0}, {"allowCancel", false}});
  rules = sandbox.get("/api/platform/rules");
  EXPECT_EQ(rules.json["acceptanceHours"], 0);
  EXPECT_EQ(rules.json["afterSaleDays"], 3);
}

TEST(ReleasesTest, ManifestAndInstallerFromTheReleasesFolderOverTls) {
  auto certs = tempDir("ca");
  auto releases = tempDir("releases");
  // Both scripts must exit 0; the signing script runs inside the releases folder and its public
  // key is later read from the sibling folder releases + ".keys", which the cleanup also removes.
  ASSERT_EQ(std::system((script("make-test-ca.sh") + " " + certs.string() + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("cd " + releases.string() + " && " + script("sign-test-release.sh") + " 0.3.66 " +
                         releases.string() + " >/dev/null")
                            .c_str()),
            0);

  auto options = sandboxOptions();
  options.releases = releases.string();
  // Port 0 asks for any free port; the real one is read back from tlsPort(), and a value above 0
  // shows the TLS listener started.
  options.tlsPort = 0;
  options.tlsCert = (certs / "server.pem").string();
  options.tlsKey = (certs / "server.key").string();
  Sandbox sandbox(options);
  ASSERT_GT(sandbox.app().tlsPort(), 0);

  httplib::SSLClient client("127.0.0.1", sandbox.app().tlsPort());
  // Trusting only the generated CA, with verification on, makes the request fail unless the
  // sandbox serves the generated server certificate.
  client.set_ca_cert_path((certs / "ca.pem").string().c_str());
  client.enable_server_certificate_verification(true);
  auto manifest = client.Get("/updates/windows/latest.json");
  ASSERT_TRUE(manifest) << "TLS request failed: " << httplib::to_string(manifest.error());
  ASSERT_EQ(manifest->status, 200);
  auto doc = Json::parse(manifest->body);
  EXPECT_EQ(doc["version"], "0.3.66");
  auto entry = doc["platforms"]["windows-x86_64-nsis"];
  // The manifest URL follows the listener that was asked, so over TLS it points back at https and
  // the TLS port.
  std::string expectedUrl = "https://127.0.0.1:" + std::to_string(sandbox.app().tlsPort()) +
                            "/updates/windows/orvex-setup-0.3.66.exe";
  EXPECT_EQ(entry["url"], expectedUrl);

  auto installer = client.Get("/updates/windows/orvex-setup-0.3.66.exe");
  ASSERT_TRUE(installer);
  ASSERT_EQ(installer->status, 200);
  // Windows executables begin with MZ, a quick check that the installer bytes came through.
  EXPECT_EQ(installer->body.substr(0, 2), "MZ");

  // The signature in the manifest verifies over the served bytes with the published key.
  auto check = tempDir("check");
  std::ofstream(check / "installer.exe", std::ios::binary) << installer->body;
  std::string sig = entry["signature"];
  std::ofstream(check / "sig.b64") << sig;
  // Decoding the manifest's base64 signature gives the .minisig file, which minisign checks
  // against the installer bytes actually downloaded.
  std::string verify = "base64 -d " + (check / "sig.b64").string() + " > " + (check / "installer.exe.minisig").string() +
                       " && minisign -Vq -p " + releases.string() + ".keys/minisign.pub -m " +
                       (check / "installer.exe").string();
  EXPECT_EQ(std::system(verify.c_str()), 0);

  // The same routes answer on the plain listener, with plain URLs.
  auto plain = sandbox.get("/updates/windows/latest.json");
  EXPECT_EQ(plain.json["platforms"]["windows-x86_64-nsis"]["url"],
            "http://127.0.0.1:" + std::to_string(sandbox.port()) + "/updates/windows/orvex-setup-0.3.66.exe");
  EXPECT_EQ(client.Get("/api/health")->status, 200);

  // An encoded traversal, a dot file and an absent name are each answered 404 instead of being
  // served.
  for (const char* path : {"/updates/windows/..%2F..%2Fetc%2Fpasswd", "/updates/windows/.hidden",
                           "/updates/windows/missing.exe"})
    EXPECT_EQ(sandbox.get(path).status, 404) << path;

  fs::remove_all(certs);
  fs::remove_all(releases);
  fs::remove_all(releases.string() + ".keys");
  fs::remove_all(check);
}

TEST(ReleasesTest, AThrottledInstallerArrivesWholeAtItsPace) {
  auto releases = tempDir("throttle");
  std::string bytes(120 * 1024, '\0');
  // A repeatable pattern of varying bytes, so a dropped or reordered chunk changes the body and
  // the equality check below catches it.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  std::ofstream(releases / "orvex-setup-0.3.66.exe", std::ios::binary) << bytes;
  auto options = sandboxOptions();
  options.releases = releases.string();
  Sandbox sandbox(options);

  // The rule matches GET on any path under /updates/windows/ and limits the response to 200 000
  // bytes per second; 201 means the rule was created.
  auto rule = sandbox.post("/api/dev/faults", {{"method", "GET"}, {"path", "/updates/windows/*"},
                                               {"kind", "throttle"}, {"bytesPerSecond", 200000}});
  ASSERT_EQ(rule.status, 201) << rule.body;
  EXPECT_EQ(rule.json["bytesPerSecond"], 200000);
  auto started = std::chrono::steady_clock::now();
  auto slow = sandbox.get("/updates/windows/orvex-setup-0.3.66.exe");
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, bytes);
  // A lower bound only: 120 KiB at 200 000 B/s cannot arrive in under 0.55 s.
  EXPECT_GE(took, std::chrono::milliseconds(550));
  // Used once: the next download is whole as well.
  EXPECT_EQ(sandbox.get("/updates/windows/orvex-setup-0.3.66.exe").body, bytes);

  // A throttle rule without bytesPerSecond is refused with 422.
  auto missing = sandbox.post("/api/dev/faults", {{"path", "/updates/windows/*"}, {"kind", "throttle"}});
  EXPECT_EQ(missing.status, 422);
  fs::remove_all(releases);
}

TEST(ReleasesTest, NoReleasesFolderMeansNoUpdate) {
  Sandbox sandbox;
  auto r = sandbox.get("/updates/windows/latest.json");
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(hasDetail(r));
}

}  // namespace
}  // namespace orvex::test
