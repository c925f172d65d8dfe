/*
 * Tests platform::SodiumSealer on its own, against a Machine's folders and machine id file. The
 * secret file appears only when something is first sealed, never on unseal. It has mode 0600 and
 * 32 bytes, and two seals of the same plaintext differ while both unseal. A spoiled secret opens
 * nothing, and the next seal replaces it with a fresh private one. Sealing fails when the machine
 * id file is missing.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "fixture.h"

namespace orvex::login_store::testing {
namespace {

TEST(SodiumSealer, SecretIsCreatedPrivatelyOnFirstSealOnly) {
  Machine m;
  platform::SodiumSealer sealer(m.alice, m.machine_id);
  auto plain = bytes_of("{\"x\":1}");
  // With no secret yet, unseal fails, and the next check shows that it created nothing.
  EXPECT_FALSE(sealer.unseal(plain, "e").has_value());
  EXPECT_FALSE(fs::exists(m.alice)) << "opening never creates the folder or the secret";

  auto sealed = sealer.seal(plain, "e");
  ASSERT_TRUE(sealed.has_value());
  struct stat st {};
  ASSERT_EQ(::stat((m.alice / platform::SodiumSealer::kSecretFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(std::search(sealed->begin(), sealed->end(), plain.begin(), plain.end()), sealed->end())
      << "the plaintext must not appear in the blob";

  auto again = sealer.seal(plain, "e");
  // Sealing the same plaintext twice gives different blobs, so each seal carries something fresh,
  // and both still unseal to the same bytes.
  EXPECT_NE(*again, *sealed) << "fresh nonce per seal";
  EXPECT_EQ(sealer.unseal(*sealed, "e"), plain);
  EXPECT_EQ(sealer.unseal(*again, "e"), plain);
}

// A secret that is not private to this user opens nothing, and the next seal replaces it with a
// fresh private one instead of failing for good.
TEST(SodiumSealer, AnUnusableSecretIsRefusedAndReplacedByTheNextSeal) {
  struct Case {
    const char* name;
    // When spoil returns false, the loop skips the case instead of failing it.
    std::function<bool(const fs::path& secret)> spoil;  // false: cannot be arranged here
  };
  const Case cases[] = {
      {"others may read it", [](const fs::path& f) { return ::chmod(f.c_str(), 0644) == 0; }},
      {"too short", [](const fs::path& f) { return ::truncate(f.c_str(), 5) == 0; }},
      {"too long", [](const fs::path& f) { return ::truncate(f.c_str(), 33) == 0; }},
      {"a link to a private secret",
       [](const fs::path& f) {
         // The copy goes two levels above the secret, outside the sealer's folder, so the link
         // points elsewhere.
         auto target = f.parent_path().parent_path() / "elsewhere";
         fs::copy_file(f, target);
         ::chmod(target.c_str(), 0600);
         return fs::remove(f) && ::symlink(target.c_str(), f.c_str()) == 0;
       }},
      // Only a privileged test run can hand the file to another user.
      {"another owner", [](const fs::path& f) { return ::geteuid() == 0 && ::chown(f.c_str(), 4242, 4242) == 0; }},
      // Opening one must not wait for a writer.
      {"a FIFO", [](const fs::path& f) { return fs::remove(f) && ::mkfifo(f.c_str(), 0600) == 0; }},
  };
  const auto plain = bytes_of("data");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    platform::SodiumSealer sealer(m.alice, m.machine_id);
    auto old_blob = sealer.seal(plain, "e");
    ASSERT_TRUE(old_blob);
    auto secret = m.alice / platform::SodiumSealer::kSecretFileName;
    // A case whose spoil could not be arranged is skipped.
    if (!c.spoil(secret)) continue;

    EXPECT_FALSE(sealer.unseal(*old_blob, "e").has_value()) << "an unusable secret opens nothing";
    auto new_blob = sealer.seal(plain, "e");
    ASSERT_TRUE(new_blob) << "sealing replaces the unusable secret";
    struct stat st {};
    // lstat, not stat, so a link left in place shows as a link and fails the S_ISREG check.
    ASSERT_EQ(::lstat(secret.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(sealer.unseal(*new_blob, "e"), plain);
    // The replacement secret is new, so blobs sealed with the old one stay unreadable.
    EXPECT_FALSE(sealer.unseal(*old_blob, "e").has_value()) << "the replaced secret's blobs stay unreadable";
  }
}

TEST(SodiumSealer, FailsWithoutMachineId) {
  Machine m;
  // The machine id path names no file, so seal has no machine id to use.
  platform::SodiumSealer sealer(m.alice, m.root.path / "no-such-machine-id");
  EXPECT_FALSE(sealer.seal(bytes_of("data"), "e").has_value());
}

}  // namespace
}  // namespace orvex::login_store::testing
