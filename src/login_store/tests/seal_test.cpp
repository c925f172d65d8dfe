#include <sys/stat.h>

#include "fixture.h"

namespace orvex::login_store::testing {
namespace {

TEST(SodiumSealer, SecretIsCreatedPrivatelyOnFirstSealOnly) {
  Machine m;
  platform::SodiumSealer sealer(m.alice, m.machine_id);
  auto plain = bytes_of("{\"x\":1}");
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
  EXPECT_NE(*again, *sealed) << "fresh nonce per seal";
  EXPECT_EQ(sealer.unseal(*sealed, "e"), plain);
  EXPECT_EQ(sealer.unseal(*again, "e"), plain);
}

TEST(SodiumSealer, RefusesASecretOthersCanRead) {
  Machine m;
  platform::SodiumSealer sealer(m.alice, m.machine_id);
  auto sealed = sealer.seal(bytes_of("data"), "e");
  ASSERT_TRUE(sealed);
  auto secret = m.alice / platform::SodiumSealer::kSecretFileName;
  ::chmod(secret.c_str(), 0644);
  EXPECT_FALSE(sealer.unseal(*sealed, "e").has_value());
  EXPECT_FALSE(sealer.seal(bytes_of("data"), "e").has_value());
  ::chmod(secret.c_str(), 0600);
  EXPECT_TRUE(sealer.unseal(*sealed, "e").has_value());
}

TEST(SodiumSealer, FailsWithoutMachineId) {
  Machine m;
  platform::SodiumSealer sealer(m.alice, m.root.path / "no-such-machine-id");
  EXPECT_FALSE(sealer.seal(bytes_of("data"), "e").has_value());
}

}  // namespace
}  // namespace orvex::login_store::testing
