/*
 * Runs the three remembered-login commands end to end through a Frame, which wires a Machine's
 * sealer for alice, a FaultyFileSystem, a StoreLock and a switchable data folder into one
 * StoreEnvironment. The tests check the JSON each command answers, the error every command gives
 * when no data folder is known, that a throw inside a command breaks the lock for good so every
 * later command answers kBusy, and how save_arguments checks its input.
 */
#include "fixture.h"

namespace orvex::login_store::testing {
namespace {

struct Frame {
  Machine m;
  std::unique_ptr<platform::Sealer> sealer = m.sealer(m.alice);
  FaultyFileSystem files;
  StoreLock lock;
  std::optional<fs::path> folder = m.alice;
  // The folder lambda captures this, so setting f.folder after construction, as one test does, is
  // seen by every later command.
  StoreEnvironment env{lock, [this] { return folder; }, StoreParts{*sealer, files, kEntropy}};
};

TEST(LoginCommands, AnswerTheirResultObjects) {
  Frame f;
  auto empty = load_remembered_login(f.env);
  ASSERT_TRUE(empty) << empty.error;
  // An empty store is a success that answers credentials as null, not an error.
  EXPECT_EQ(*empty.value, (nlohmann::json{{"supported", true}, {"credentials", nullptr}}));

  auto saved = save_remembered_login(f.env, {"玩家", "pw"});
  ASSERT_TRUE(saved) << saved.error;
  EXPECT_EQ(*saved.value, (nlohmann::json{{"saved", true}}));

  auto loaded = load_remembered_login(f.env);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded.value, (nlohmann::json{{"supported", true},
                                           {"credentials", {{"username", "玩家"}, {"password", "pw"}}}}));

  auto cleared = clear_remembered_login(f.env);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared.value, (nlohmann::json{{"cleared", true}}));
  // After clear, load still succeeds, with null credentials again.
  EXPECT_EQ((*load_remembered_login(f.env).value)["credentials"], nullptr);
}

TEST(LoginCommands, WithoutDataFolderEveryCommandFails) {
  Frame f;
  f.folder = std::nullopt;
  EXPECT_EQ(load_remembered_login(f.env).error, message::kNoDataFolder);
  EXPECT_EQ(save_remembered_login(f.env, {"a", "b"}).error, message::kNoDataFolder);
  EXPECT_EQ(clear_remembered_login(f.env).error, message::kNoDataFolder);
}

TEST(LoginCommands, AnInternalFaultBreaksTheLockForGood) {
  Frame f;
  ASSERT_TRUE(save_remembered_login(f.env, {"a", "b"}));
  // The file system throws while reading instead of reporting a failure; the command turns that
  // into kBusy and marks the lock broken.
  f.files.fail = Step::throw_on_read;
  EXPECT_EQ(load_remembered_login(f.env).error, message::kBusy);
  f.files.fail = Step::none;
  // The lock stays broken after the fault is gone, so each command below is refused.
  EXPECT_TRUE(f.lock.broken);
  EXPECT_EQ(load_remembered_login(f.env).error, message::kBusy);
  EXPECT_EQ(save_remembered_login(f.env, {"a", "b"}).error, message::kBusy);
  EXPECT_EQ(clear_remembered_login(f.env).error, message::kBusy);
  // The stored file still exists, so the refused clear stopped before touching it.
  EXPECT_TRUE(fs::exists(f.m.file(f.m.alice))) << "a refused clear leaves the file";
}

TEST(LoginCommands, SaveArgumentsMustBeTwoStrings) {
  using nlohmann::json;
  EXPECT_TRUE(save_arguments(json{{"username", "a"}, {"password", "b"}}).has_value());
  EXPECT_FALSE(save_arguments(json{{"username", "a"}}).has_value());
  EXPECT_FALSE(save_arguments(json{{"username", 5}, {"password", "b"}}).has_value());
  // Key names are matched case-sensitively.
  EXPECT_FALSE(save_arguments(json{{"Username", "a"}, {"password", "b"}}).has_value());
  // A null password is rejected, not read as an empty string.
  EXPECT_FALSE(save_arguments(json{{"username", "a"}, {"password", nullptr}}).has_value());
}

}  // namespace
}  // namespace orvex::login_store::testing
