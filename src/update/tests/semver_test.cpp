/*
 * Checks SemVer::parse against valid and invalid version strings, and SemVer::compare and
 * identical on precedence and build metadata.
 */
#include <gtest/gtest.h>

#include "update/semver.h"

namespace orvex::update {
namespace {

TEST(SemVer, ParsesOnlyValidVersions) {
  for (const char* ok : {"0.3.65", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                         "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD",
                         "1.0.0-alpha-a.b-c", "1.0.0+001"})
    EXPECT_TRUE(SemVer::parse(ok).has_value()) << ok;
  // Refused inputs include leading zeros in numeric parts and numeric pre-release identifiers,
  // empty identifiers, underscores, surrounding spaces, a missing part and a major number too
  // large to hold.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3+",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.2.x",
                          "99999999999999999999.0.0", "1.2.-3"})
    EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* chain[] = {"0.3.64",        "0.3.65-alpha",      "0.3.65-alpha.1", "0.3.65-alpha.beta",
                         "0.3.65-beta",   "0.3.65-beta.2",     "0.3.65-beta.11", "0.3.65-rc.1",
                         "0.3.65",        "0.3.66",            "0.10.0",         "1.0.0",
                         "10.0.0"};
  // Each adjacent pair is compared both ways. For example, beta.2 < beta.11 shows numeric
  // identifiers compare by value, and alpha.1 < alpha.beta shows a numeric identifier ranks below
  // an alphanumeric one.
  for (size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = *SemVer::parse(chain[i]), b = *SemVer::parse(chain[i + 1]);
    EXPECT_LT(SemVer::compare(a, b), 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(SemVer::compare(b, a), 0) << chain[i + 1] << " > " << chain[i];
  }
  auto plain = *SemVer::parse("0.3.65"), built = *SemVer::parse("0.3.65+build.7");
  EXPECT_EQ(SemVer::compare(plain, built), 0) << "build metadata has no precedence";
  EXPECT_FALSE(plain.identical(built));
  EXPECT_TRUE(built.identical(*SemVer::parse("0.3.65+build.7")));
  // Numeric pre-release identifiers beyond 64 bits must still order by value: 20 digits is below
  // 21 digits.
  EXPECT_LT(SemVer::compare(*SemVer::parse("1.0.0-99999999999999999999"), *SemVer::parse("1.0.0-100000000000000000000")), 0);
}

}  // namespace
}  // namespace orvex::update
