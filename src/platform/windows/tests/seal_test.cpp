// DPAPI sealing, alone and under the remembered-login store.
#include <gtest/gtest.h>

#include <algorithm>

#include "login_store/login_store.h"
#include "platform/native.h"
#include "platform/windows/seal_dpapi.h"
#include "support.h"

namespace orvex::windows_tests {
namespace {

// The same entropy must be given to seal and to unseal; other application ids give other entropy
// values.
const std::string kEntropy = login_store::protection_entropy("cn.orvexesports.user");

// The blob must not contain the plain text. It must open with the entropy it was sealed with, and
// must refuse another application's entropy and the empty one.
TEST(DpapiSealer, OpensOnlyWithTheSameEntropy) {
  platform::DpapiSealer sealer;
  auto plain = bytes_of("{\"password\":\"密码-2026\",\"username\":\"玩家01\"}");
  auto sealed = sealer.seal(plain, kEntropy);
  ASSERT_TRUE(sealed);
  // std::search returns end() only when the plain bytes appear nowhere in the sealed bytes.
  EXPECT_EQ(std::search(sealed->begin(), sealed->end(), plain.begin(), plain.end()), sealed->end())
      << "the sealed bytes carry the plain text";

  auto opened = sealer.unseal(*sealed, kEntropy);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plain);
  EXPECT_FALSE(sealer.unseal(*sealed, login_store::protection_entropy("cn.orvexesports.worker")));
  EXPECT_FALSE(sealer.unseal(*sealed, ""));
}

// A one-bit change anywhere in the blob, or a blob one byte short, must make unseal fail rather
// than return altered data.
TEST(DpapiSealer, RefusesADamagedBlob) {
  platform::DpapiSealer sealer;
  auto sealed = sealer.seal(bytes_of("remembered secret"), kEntropy);
  ASSERT_TRUE(sealed);
  // A blob of more than 64 bytes keeps the first, middle and last offsets below far apart.
  ASSERT_GT(sealed->size(), 64u);
  // The header, the encrypted data and the closing signature, and a blob cut short.
  for (std::size_t at : {std::size_t{0}, sealed->size() / 2, sealed->size() - 1}) {
    auto damaged = *sealed;
    // Flipping only the lowest bit is the smallest possible change.
    damaged[at] ^= 0x01;
    EXPECT_FALSE(sealer.unseal(damaged, kEntropy)) << "flipped byte " << at << " of " << sealed->size();
  }
  std::vector<std::uint8_t> cut(sealed->begin(), sealed->end() - 1);
  EXPECT_FALSE(sealer.unseal(cut, kEntropy));
}

// The members are initialised in declaration order, and parts holds references to sealer and
// *files. Those two must therefore stay declared before parts.
struct LoginStoreWithDpapi : ::testing::Test {
  TempDir dir{L"orvex-login"};
  fs::path file = dir.path / "cn.orvexesports.user" / login_store::kFileName;
  platform::DpapiSealer sealer;
  std::unique_ptr<platform::FileSystem> files = platform::make_native_file_system();
  login_store::StoreParts parts{sealer, *files, kEntropy};
};

// Round trip through the store: the password is not readable on disk, both fields load back
// unchanged, and the folder holds only the store file afterwards.
TEST_F(LoginStoreWithDpapi, ASavedLoginLoadsBack) {
  login_store::Credentials pair{"玩家01", "Pa\"ss 密码\\2026"};
  auto saved = login_store::save(parts, file, pair);
  ASSERT_TRUE(saved) << saved.error;
  auto on_disk = read_bytes(file);
  auto password = bytes_of(pair.password);
  // A password with quotes, a backslash and Chinese text is searched for as raw UTF-8 bytes in the
  // file.
  EXPECT_EQ(std::search(on_disk.begin(), on_disk.end(), password.begin(), password.end()), on_disk.end());

  auto loaded = login_store::load(parts, file);
  ASSERT_TRUE(loaded) << loaded.error;
  ASSERT_TRUE(loaded.value->has_value());
  EXPECT_EQ((*loaded.value)->username, pair.username);
  EXPECT_EQ((*loaded.value)->password, pair.password);
  // Only the file itself is left behind, no temporary copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// A damaged file and a file sealed under other entropy must both fail with kSealFailed, not with a
// parse error or an empty login.
TEST_F(LoginStoreWithDpapi, ADamagedOrForeignFileGivesTheSealFailure) {
  ASSERT_TRUE(login_store::save(parts, file, {"player01", "Player-2026"}));
  auto good = read_bytes(file);

  auto damaged = good;
  // One bit is flipped eight bytes from the end, inside the sealed data.
  damaged[damaged.size() - 8] ^= 0x40;
  write_bytes(file, damaged);
  auto loaded = login_store::load(parts, file);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(loaded.error, login_store::message::kSealFailed);

  // Sealed for another application: the same file does not open under its entropy.
  write_bytes(file, good);
  login_store::StoreParts other{sealer, *files, login_store::protection_entropy("cn.orvexesports.worker")};
  loaded = login_store::load(other, file);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(loaded.error, login_store::message::kSealFailed);
  // Loading the restored file with the right entropy shows that both failures above came from the
  // damage or the entropy.
  ASSERT_TRUE(login_store::load(parts, file)) << "the undamaged file no longer opens";
}

}  // namespace
}  // namespace orvex::windows_tests
