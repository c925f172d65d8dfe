/*
 * Exercises decode_public_key, decode_signature, verify and check_signed_version against keys and
 * signature files made at test time by SigningKey. When built with ORVEX_MINISIGN_TOOL, it also
 * checks files produced by the external minisign program. The check helper chains decode and
 * verify and returns the first error string, so an empty result means the key decoded, the
 * signature decoded and the bytes verified. Failures around signatures are expected to classify as
 * FailureKind::signature.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_signing.h"
#include "update/update.h"

namespace orvex::update {
namespace {

using testing::SigningKey;

// Reinterprets the characters as bytes without copying, so the span is valid only while the
// string's storage lives.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Returns "" on success, otherwise the message of whichever step failed first: key decoding,
// signature decoding, then verification.
std::string check(const SigningKey& trusted, const std::string& sig_setting, std::string_view data) {
  auto key = decode_public_key(trusted.pubkey_setting());
  if (auto* e = std::get_if<std::string>(&key)) return *e;
  auto sig = decode_signature(sig_setting);
  if (auto* e = std::get_if<std::string>(&sig)) return *e;
  return verify(std::get<MinisignKey>(key), std::get<MinisignSignature>(sig), bytes(data));
}

TEST(Minisign, VerifiesBothAlgorithmsAndRefusesEverythingElse) {
  auto key = SigningKey::generate();
  auto other = SigningKey::generate();
  std::string data = "installer bytes";
  // The default prehashed form ("ED", a digest of the data is signed) and the plain form ("Ed",
  // the data itself is signed) must both verify.
  EXPECT_EQ(check(key, key.sign(data, "timestamp:1\tversion:0.3.66"), data), "");
  EXPECT_EQ(check(key, key.sign(data, "version:0.3.66", false), data), "");

  // A different key also has its own random key id; the expected message mentions "signature".
  auto other_key = check(key, other.sign(data, "version:0.3.66"), data);
  EXPECT_NE(other_key.find("signature"), std::string::npos) << other_key;

  // Same key id, different key: still refused by the signature itself.
  auto impostor = other;
  // Keeps the other secret key but borrows the trusted key id, so only the Ed25519 check itself
  // can refuse it.
  impostor.key_id = key.key_id;
  EXPECT_NE(check(key, impostor.sign(data, "version:0.3.66"), data), "");

  // The data differs from what was signed in its last byte only.
  EXPECT_NE(check(key, key.sign(data, "version:0.3.66"), "installer bytez"), "");

  // Trusted comment changed after signing.
  auto file = testing::unbase64(key.sign(data, "version:0.3.66"));
  auto altered = file;
  // Base64 text contains no '.', so the first "0.3.66" in the decoded file is on the trusted
  // comment line. Editing it breaks the global signature, which covers the file signature plus
  // that comment.
  altered.replace(altered.find("0.3.66"), 6, "0.3.99");
  auto msg = check(key, testing::base64(altered), data);
  EXPECT_EQ(classify_failure(msg), FailureKind::signature) << msg;

  // Covers text that is not Base64, Base64 of a file with no comment lines, an empty setting, and
  // a file whose payload lines are far too short. Each must fail as a signature-class error.
  for (std::string bad : {std::string("not base64!"), testing::base64("hello"), std::string(""),
                          testing::base64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n")}) {
    auto r = decode_signature(bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << bad;
    EXPECT_EQ(classify_failure(std::get<std::string>(r)), FailureKind::signature) << std::get<std::string>(r);
  }
  // The public key also refuses an empty setting and a key file whose payload is too short.
  EXPECT_TRUE(std::holds_alternative<std::string>(decode_public_key("")));
  EXPECT_TRUE(std::holds_alternative<std::string>(decode_public_key(testing::base64("untrusted comment: x\nAAAA\n"))));
}

// The cases show that the comment is split on tabs and a field must start exactly with "version:"
// ("file:version:..." does not count). The first such field counts. The comparison is exact text:
// build metadata must match and a trailing space fails, even though SemVer precedence would ignore
// build metadata.
TEST(Minisign, SignedVersionRule) {
  struct Case {
    const char* comment;
    const char* offered;
    bool ok;
  } cases[] = {
      {"timestamp:1700000000\tversion:0.3.66\tfile:setup.exe", "0.3.66", true},
      {"version:0.3.66", "0.3.66", true},
      {"version:0.3.67", "0.3.66", false},
      {"timestamp:1700000000\tfile:setup.exe", "0.3.66", false},
      {"", "0.3.66", false},
      {"file:version:0.3.66", "0.3.66", false},
      {"version:0.3.66-beta.1", "0.3.66-beta.1", true},
      {"version:0.3.66-beta.1", "0.3.66-beta.2", false},
      {"version:0.3.66+build.1", "0.3.66+build.1", true},
      {"version:0.3.66+build.1", "0.3.66+build.2", false},
      {"version:0.3.66", "0.3.66+build.1", false},
      {"version:0.3.66\tversion:0.3.67", "0.3.66", true},  // the first field counts
      {"version:nightly", "nightly", true},                // neither is a semantic version: texts compared
      {"version:0.3.66 ", "0.3.66", false},
  };
  for (const auto& c : cases) {
    auto e = check_signed_version(c.comment, c.offered);
    EXPECT_EQ(e.empty(), c.ok) << c.comment << " / " << c.offered << ": " << e;
    // A mismatch between the signed version and the offered one is a signature failure, not an
    // "other" one.
    if (!c.ok) EXPECT_EQ(classify_failure(e), FailureKind::signature) << e;
  }
}

#ifdef ORVEX_MINISIGN_TOOL
// The release process signs with the minisign tool; its files must verify here.
TEST(Minisign, AcceptsFilesFromTheMinisignTool) {
  // mkdtemp replaces the XXXXXX in place inside tmpl's buffer and returns that same buffer as the
  // new directory name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-minisign-XXXXXX").string();
  std::filesystem::path dir = ::mkdtemp(tmpl.data());
  // Output is discarded and stdin comes from /dev/null, so the tool cannot stop on a prompt; -W
  // makes the key pair without a password.
  auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()); };
  std::string tool = ORVEX_MINISIGN_TOOL;
  ASSERT_EQ(run(tool + " -G -W -p " + (dir / "k.pub").string() + " -s " + (dir / "k.key").string()), 0);
  std::ofstream(dir / "setup.bin") << "the installer";
  // -t sets the trusted comment; the tool writes its signature next to the file as
  // setup.bin.minisig.
  ASSERT_EQ(run(tool + " -S -s " + (dir / "k.key").string() + " -m " + (dir / "setup.bin").string() +
                " -t 'timestamp:1\tversion:0.3.66'"),
            0);
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // The updater is configured with Base64 of the whole file, so the tool's files are wrapped the
  // same way pubkey_setting wraps the test key.
  auto key = decode_public_key(testing::base64(slurp(dir / "k.pub")));
  auto sig = decode_signature(testing::base64(slurp(dir / "setup.bin.minisig")));
  ASSERT_TRUE(std::holds_alternative<MinisignKey>(key));
  ASSERT_TRUE(std::holds_alternative<MinisignSignature>(sig));
  auto& s = std::get<MinisignSignature>(sig);
  EXPECT_EQ(verify(std::get<MinisignKey>(key), s, bytes("the installer")), "");
  EXPECT_EQ(check_signed_version(s.trusted_comment, "0.3.66"), "");
  // A single appended byte must fail verification.
  EXPECT_NE(verify(std::get<MinisignKey>(key), s, bytes("the installer!")), "");
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace orvex::update
