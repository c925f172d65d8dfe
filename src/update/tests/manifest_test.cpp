/*
 * Table-driven checks of parse_manifest and platform_entry. Each body is parsed, and the test
 * asserts whether a Manifest or an error string comes back. Every error is expected to classify as
 * FailureKind::other, never as a signature or TLS failure, so a malformed manifest is not reported
 * as a security problem.
 */
#include <gtest/gtest.h>

#include "update/update.h"

namespace orvex::update {
namespace {

// The cases show that "name" is accepted in place of "version" and that null notes or pub_date
// count as absent. pub_date must be a real calendar date in RFC 3339 form with a "T" separator, so
// February 30 and a space separator are both refused. Non-string notes, an array for platforms, a
// numeric or "v"-prefixed version, a non-object body and an empty body are refused.
TEST(Manifest, ParsesFieldsAndRefusesBadOnes) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"version":"0.3.66"})", true},
      {R"({"name":"0.3.66"})", true},
      {R"({"version":"0.3.66","notes":"修复","pub_date":"2026-12-01T08:00:00Z"})", true},
      {R"({"version":"0.3.66","pub_date":"2026-12-01T08:00:00.123+08:00"})", true},
      {R"({"version":"0.3.66","notes":null,"pub_date":null})", true},
      {R"({"version":"0.3.66","pub_date":"2026-02-30T08:00:00Z"})", false},
      {R"({"version":"0.3.66","pub_date":"yesterday"})", false},
      {R"({"version":"0.3.66","pub_date":"2026-12-01 08:00:00"})", false},
      {R"({"version":"0.3.66","notes":5})", false},
      {R"({"version":"0.3.66","platforms":[]})", false},
      {R"({"version":3})", false},
      {R"({"version":"v0.3.66"})", false},
      {R"({"notes":"no version"})", false},
      {R"(["0.3.66"])", false},
      {R"(<html>)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest(c.body);
    EXPECT_EQ(std::holds_alternative<Manifest>(r), c.ok) << c.body;
    // Only error results are classified; a parsed Manifest skips this check.
    if (auto* e = std::get_if<std::string>(&r)) EXPECT_EQ(classify_failure(*e), FailureKind::other) << *e;
  }
}

// The cases show that "windows-x86_64-nsis" wins over "windows-x86_64" when both are listed.
// Top-level url and signature are used only when there is no platforms object. Any chosen entry
// must be an object holding both url and signature.
TEST(Manifest, ChoosesThePlatformEntry) {
  struct Case {
    const char* body;
    const char* url;  // nullptr: error
  } cases[] = {
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://b","signature":"s"},
           "windows-x86_64-nsis":{"url":"https://a","signature":"s"}}})", "https://a"},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://b","signature":"s"}}})", "https://b"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://c","signature":"s"},
           "darwin-aarch64":{"url":"https://d","signature":"s"}}})", nullptr},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64-nsis":{"url":"https://a"}}})", nullptr},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64-nsis":{"signature":"s"}}})", nullptr},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64-nsis":"https://a"}})", nullptr},
      {R"({"version":"1.0.0","url":"https://top","signature":"s"})", "https://top"},
      {R"({"version":"1.0.0","url":"https://top"})", nullptr},
      {R"({"version":"1.0.0"})", nullptr},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    // Every body here parses, so each refusal in this table comes from platform_entry alone.
    ASSERT_TRUE(std::holds_alternative<Manifest>(m)) << c.body;
    auto entry = platform_entry(std::get<Manifest>(m));
    if (c.url) {
      ASSERT_TRUE(std::holds_alternative<PlatformEntry>(entry)) << c.body;
      EXPECT_EQ(std::get<PlatformEntry>(entry).url, c.url);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(entry)) << c.body;
      EXPECT_EQ(classify_failure(std::get<std::string>(entry)), FailureKind::other) << std::get<std::string>(entry);
    }
  }
}

}  // namespace
}  // namespace orvex::update
