/*
 * Tests the login store's load, save and clear directly through StoreParts. PlainSealer passes
 * bytes through unsealed, so tests can read and craft the exact file layout: the "LYLOGIN" magic,
 * one version byte, then the sealed blob. The tests cover the credential limits, compact sorted
 * JSON, the error for each bad file, and refusal of folders, links, FIFOs and oversized files.
 * Save is checked to be atomic through a temporary file that is removed on failure, and clear to
 * succeed when nothing is there. On Linux, /proc reveals whether a load blocked in open() or read
 * more bytes than it should have.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fixture.h"

namespace orvex::login_store::testing {
namespace {

// Seals nothing: the "blob" is the plaintext, so tests can see and craft it.
class PlainSealer final : public platform::Sealer {
public:
  // Holds the plaintext of the latest seal, so tests can compare the exact JSON that save
  // produced.
  std::vector<std::uint8_t> last_plain;
  std::optional<std::vector<std::uint8_t>> seal(std::span<const std::uint8_t> p, std::string_view) override {
    last_plain.assign(p.begin(), p.end());
    // The blob is a copy of last_plain, so the file holds header plus plaintext.
    return last_plain;
  }
  std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> s, std::string_view) override {
    // Never fails: every byte after the header is taken as plaintext, so tests can write any
    // payload.
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }
};

// Concatenates unit n times, and gives an empty string for n <= 0; for example, repeat("张", 40) is
// 40 characters but 120 UTF-8 bytes.
std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Builds a file image: 7 magic bytes plus the version byte make an 8-byte header, followed by the
// payload unchanged, so with_header("") is exactly 8 bytes.
std::vector<std::uint8_t> with_header(std::string_view payload, std::uint8_t version = 0x01) {
  std::vector<std::uint8_t> out = bytes_of("LYLOGIN");
  out.push_back(version);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

struct CredentialCase {
  const char* name;
  std::string username;
  std::string password;
  bool accepted;
};

TEST(LoginStore, CredentialRulesOnSaveAndRoundTrip) {
  // Username limits count characters, not bytes: 40 three-byte characters (120 bytes) pass and 41
  // fail. Password limits count bytes: 4096 ASCII bytes pass and 4097 fail, 1365 × 3 = 4095 bytes
  // pass and 1366 × 3 = 4098 fail. Usernames refuse control characters, including DEL and U+0085
  // but not U+00A0; passwords allow them all except NUL.
  const std::vector<CredentialCase> cases = {
      {"40 Chinese characters", repeat("张", 40), "pw", true},
      {"41 Chinese characters", repeat("张", 41), "pw", false},
      {"username with tab", "a\tb", "pw", false},
      {"username with line break", "a\nb", "pw", false},
      {"username with DEL", "a\x7f" "b", "pw", false},
      {"username with U+0085", "a\xc2\x85" "b", "pw", false},
      {"username with U+00A0", "a\xc2\xa0" "b", "pw", true},
      {"username not UTF-8", "a\xff", "pw", false},
      {"empty username", "", "pw", false},
      {"empty password", "user", "", false},
      {"password with tab, quote, backslash, line break", "user", "p\t\"\\\n\x01q", true},
      {"password with U+0000", "user", std::string("p\0q", 3), false},
      {"password 4096 ASCII", "user", std::string(4096, 'x'), true},
      {"password 4097 ASCII", "user", std::string(4097, 'x'), false},
      {"password 1366 Chinese (4098 bytes)", "user", repeat("密", 1366), false},
      {"password 1365 Chinese (4095 bytes)", "user", repeat("密", 1365), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    auto sealer = m.sealer(m.alice);
    FaultyFileSystem files;
    StoreParts parts{*sealer, files, kEntropy};
    auto saved = save(parts, m.file(m.alice), {c.username, c.password});
    if (!c.accepted) {
      EXPECT_EQ(saved.error, message::kInvalidCredentials);
      // A rejected save leaves no file behind.
      EXPECT_FALSE(fs::exists(m.file(m.alice)));
      continue;
    }
    ASSERT_TRUE(saved) << saved.error;
    auto loaded = load(parts, m.file(m.alice));
    ASSERT_TRUE(loaded) << loaded.error;
    ASSERT_TRUE(loaded.value->has_value());
    EXPECT_EQ((*loaded.value)->username, c.username);
    EXPECT_EQ((*loaded.value)->password, c.password);
  }
}

TEST(LoginStore, FileHoldsMagicVersionAndCompactJsonInKeyOrder) {
  TempDir dir;
  PlainSealer sealer;
  FaultyFileSystem files;
  StoreParts parts{sealer, files, kEntropy};
  auto file = dir.path / "cn.orvexesports.user" / "remembered-login-v1.bin";
  ASSERT_TRUE(save(parts, file, {"玩家\"一", "a\\b\tc\x1f"}));
  const std::string expected =
      "{\"password\":\"a\\\\b\\u0009c\\u001f\",\"username\":\"玩家\\\"一\",\"version\":1}";
  EXPECT_EQ(std::string(sealer.last_plain.begin(), sealer.last_plain.end()), expected);
  // Because PlainSealer does not seal, the file is just the header followed by this exact JSON.
  EXPECT_EQ(read_file(file), with_header(expected));
}

struct LoadCase {
  const char* name;
  std::vector<std::uint8_t> file;
  // An empty error means the case must load alice/pw successfully.
  std::string_view error;  // empty: loads alice/pw
};

TEST(LoginStore, LoadRejectsBadFilesWithTheirMessage) {
  // The cases sort into three groups. Wrong framing or unparseable JSON (including nesting 20000
  // deep) gives kDamaged. A blob that is empty or over 65536 bytes gives kBadSealSize; 65536
  // spaces pass the size check but fail as JSON. Valid JSON of the wrong shape gives kExpired: an
  // array, a version other than the integer 1, a non-string username, or a username over 40
  // characters. Member order does not matter when loading.
  const std::vector<LoadCase> cases = {
      {"7 bytes", bytes_of("LYLOGIN"), message::kDamaged},
      {"exactly the 8 header bytes", with_header(""), message::kBadSealSize},
      {"version byte 2", with_header(R"({"password":"pw","username":"alice","version":1})", 0x02), message::kDamaged},
      {"other magic", bytes_of("LXLOGIN\x01{}"), message::kDamaged},
      {"blob of 65536 bytes", with_header(std::string(65536, ' ')), message::kDamaged},
      {"blob over 65536 bytes", with_header(std::string(65537, ' ')), message::kBadSealSize},
      {"plaintext not JSON", with_header("{\"password\":"), message::kDamaged},
      {"JSON array", with_header(R"(["alice","pw",1])"), message::kExpired},
      {"a member nested past the depth limit",
       with_header(R"({"password":"pw","username":"alice","version":1,"x":)" + repeat("[", 20000) + repeat("]", 20000) + "}"),
       message::kDamaged},
      {"version 2", with_header(R"({"password":"pw","username":"alice","version":2})"), message::kExpired},
      {"version 1.0", with_header(R"({"password":"pw","username":"alice","version":1.0})"), message::kExpired},
      {"version as text", with_header(R"({"password":"pw","username":"alice","version":"1"})"), message::kExpired},
      {"no version", with_header(R"({"password":"pw","username":"alice"})"), message::kExpired},
      {"username not a string", with_header(R"({"password":"pw","username":7,"version":1})"), message::kExpired},
      {"stored username too long", with_header(R"({"password":"pw","username":")" + repeat("a", 41) + R"(","version":1})"), message::kExpired},
      {"members in another order", with_header(R"({"version":1,"username":"alice","password":"pw"})"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PlainSealer sealer;
    FaultyFileSystem files;
    StoreParts parts{sealer, files, kEntropy};
    auto file = dir.path / "remembered-login-v1.bin";
    write_file(file, c.file);
    auto r = load(parts, file);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error;
      EXPECT_EQ((*r.value)->username, "alice");
      EXPECT_EQ((*r.value)->password, "pw");
    } else {
      EXPECT_EQ(r.error, c.error);
    }
    // Every load, failed or not, leaves the file byte-for-byte as it was.
    EXPECT_EQ(read_file(file), c.file) << "a failed load leaves the file alone";
  }
}

TEST(LoginStore, LoadWithoutFolderOrFileIsEmptyAndCreatesNothing) {
  Machine m;
  auto sealer = m.sealer(m.alice);
  FaultyFileSystem files;
  StoreParts parts{*sealer, files, kEntropy};
  auto r = load(parts, m.file(m.alice));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value->has_value());
  // Loading with no folder answers "nothing stored" and does not create the folder.
  EXPECT_FALSE(fs::exists(m.alice));

  fs::create_directories(m.alice);
  r = load(parts, m.file(m.alice));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value->has_value());
  // An existing but empty folder also gets no entry from loading.
  EXPECT_TRUE(m.entries(m.alice).empty());
}

#ifndef _WIN32
// Linux only: a FIFO's waiting open, watched through /proc.

// Whether thread `tid` is inside open(), asleep: where a blocking open of a FIFO waits for a writer.
bool asleep_in_open(pid_t tid) {
  // The first field of this /proc file is the number of the system call the thread is blocked in;
  // it is compared against openat and, where it exists, open.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number;
  in >> number;
  if (number == std::to_string(SYS_openat)) return true;
#ifdef SYS_open
  if (number == std::to_string(SYS_open)) return true;
#endif
  return false;
}

// Loads on another thread. If that thread is caught waiting in open() for a writer to the FIFO at
// `file`, a writer opens the FIFO to release it, and `waited` is set.
Result<std::optional<Credentials>> load_releasing_a_wait(StoreParts& parts, const fs::path& file, bool& waited) {
  // tid starts at 0, so the loop below does not probe until the loader has recorded its id.
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  Result<std::optional<Credentials>> result;
  std::thread loader([&] {
    tid = ::gettid();
    result = load(parts, file);
    done = true;
  });
  waited = false;
  // Polls every millisecond until the load returns, whether or not it ever blocked.
  while (!done) {
    // Opening for writing without waiting succeeds only while a reader is in open() or past it.
    if (tid != 0 && asleep_in_open(tid)) {
      // A non-blocking write-only open of a FIFO fails while no reader has it open, so success
      // means the loader is inside open(), and the open lets it through.
      int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        waited = true;
        ::close(writer);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Joining before returning makes sure result has been fully written by the loader thread.
  loader.join();
  return result;
}
#endif

TEST(LoginStore, OnlyARegularFileUnderItsOwnNameIsRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directories(f); }},
#ifndef _WIN32
      // Links need a privilege on Windows, and a FIFO cannot stand among its files.
      {"a link to a valid file",
       [](const fs::path& f) {
         auto valid = with_header(R"({"password":"pw","username":"alice","version":1})");
         write_file(f.parent_path() / "elsewhere.bin", valid);
         // The store's name becomes a link to a well-formed file; load must still refuse it with
         // kCannotRead instead of following the link.
         fs::create_symlink(f.parent_path() / "elsewhere.bin", f);
       }},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PlainSealer sealer;
    FaultyFileSystem files;
    StoreParts parts{sealer, files, kEntropy};
    auto file = dir.path / "remembered-login-v1.bin";
    c.make(file);
#ifdef _WIN32
    EXPECT_EQ(load(parts, file).error, message::kCannotRead);
#else
    bool waited = false;
    EXPECT_EQ(load_releasing_a_wait(parts, file, waited).error, message::kCannotRead);
    // If waited were true, the load would have opened the FIFO in blocking mode.
    EXPECT_FALSE(waited) << "the load waited for a writer (holding the store lock meanwhile)";
#endif
  }
}

#ifndef _WIN32
// Bytes this thread has read so far (read() and its kin); only Linux counts them per thread.
std::uint64_t bytes_read_by_this_thread() {
  // rchar counts every byte returned by read-type calls, including those served from the page
  // cache, so it measures what load really read.
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  // Without rchar the test fails here; returning 0 keeps the subtraction below defined.
  ADD_FAILURE() << "no rchar in /proc/thread-self/io";
  return 0;
}
#endif

TEST(LoginStore, AFileLargerThanTheFormatAllowsIsRefusedUnread) {
  TempDir dir;
  PlainSealer sealer;
  FaultyFileSystem files;
  StoreParts parts{sealer, files, kEntropy};
  auto file = dir.path / "remembered-login-v1.bin";
  write_file(file, with_header(""));
  // 64 MiB is 67108864 bytes, far above the 8-byte header plus 65536-byte blob cap.
  fs::resize_file(file, 64u << 20);  // sparse: takes no room
#ifdef _WIN32
  // Windows keeps no count of the bytes a thread has read.
  EXPECT_EQ(load(parts, file).error, message::kBadSealSize);
#else
  auto before = bytes_read_by_this_thread();
  EXPECT_EQ(load(parts, file).error, message::kBadSealSize);
  // Reading under 1 MiB shows that the size was checked before the content was read.
  EXPECT_LT(bytes_read_by_this_thread() - before, 1u << 20) << "the file was read although it is too large";
#endif
}

TEST(LoginStore, SealedFileOpensOnlyWithItsEntropyAndUndamaged) {
  Machine m;
  FaultyFileSystem files;
  auto alice = m.sealer(m.alice);
  StoreParts as_alice{*alice, files, kEntropy};
  ASSERT_TRUE(save(as_alice, m.file(m.alice), {"alice", "secret"}));
  auto sealed = read_file(m.file(m.alice));
  const auto password = bytes_of("secret");
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), password.begin(), password.end()), sealed.end())
      << "the password is stored in the clear";

  // Same sealer, different entropy label: the entropy takes part in sealing, so the blob fails to
  // open.
  StoreParts other_entropy{*alice, files, protection_entropy("cn.orvexesports.other")};
  EXPECT_EQ(load(other_entropy, m.file(m.alice)).error, message::kSealFailed);

  auto damaged = sealed;
  // Flipping one bit in the last byte makes the sealer refuse the blob, not return altered data.
  damaged.back() ^= 0x01;
  write_file(m.file(m.alice), damaged);
  EXPECT_EQ(load(as_alice, m.file(m.alice)).error, message::kSealFailed);

  // Putting back the original bytes shows the earlier failures came from the entropy and the
  // damage, not from the file.
  write_file(m.file(m.alice), sealed);
  auto ok = load(as_alice, m.file(m.alice));
  ASSERT_TRUE(ok) << ok.error;
  EXPECT_EQ((*ok.value)->password, "secret");
}

#ifndef _WIN32
// Windows binds DPAPI to the account running the tests, which a test cannot switch or copy.
TEST(LoginStore, SealedFileOpensOnlyForItsUserAndMachine) {
  Machine m;
  FaultyFileSystem files;
  platform::SodiumSealer alice(m.alice, m.machine_id);
  StoreParts as_alice{alice, files, kEntropy};
  ASSERT_TRUE(save(as_alice, m.file(m.alice), {"alice", "secret"}));
  auto sealed = read_file(m.file(m.alice));

  // Bob copies Alice's file into his own folder; he has a login of his own, so his secret exists.
  platform::SodiumSealer bob(m.bob, m.machine_id);
  StoreParts as_bob{bob, files, kEntropy};
  // Bob saves first so that his secret exists; the later failure then comes from the wrong key,
  // not a missing one.
  ASSERT_TRUE(save(as_bob, m.file(m.bob), {"bob", "other"}));
  write_file(m.file(m.bob), sealed);
  EXPECT_EQ(load(as_bob, m.file(m.bob)).error, message::kSealFailed);

  // A user who never saved anything has no secret at all; opening must not create one.
  fs::path carol = m.root.path / "carol" / "cn.orvexesports.user";
  write_file(carol / "remembered-login-v1.bin", sealed);
  platform::SodiumSealer carol_sealer(carol, m.machine_id);
  StoreParts as_carol{carol_sealer, files, kEntropy};
  EXPECT_EQ(load(as_carol, carol / "remembered-login-v1.bin").error, message::kSealFailed);
  // A failed load for Carol leaves her folder without a secret file.
  EXPECT_FALSE(fs::exists(carol / platform::SodiumSealer::kSecretFileName));

  // The same user folder on another machine.
  fs::path other_id = m.root.path / "other-machine-id";
  // Same user folder and secret but different machine id contents: the blob no longer opens, so
  // the machine id takes part in the key.
  write_file(other_id, bytes_of("0123456789abcdef0123456789abcdef\n"));
  platform::SodiumSealer elsewhere(m.alice, other_id);
  StoreParts on_other_machine{elsewhere, files, kEntropy};
  EXPECT_EQ(load(on_other_machine, m.file(m.alice)).error, message::kSealFailed);

  auto ok = load(as_alice, m.file(m.alice));
  ASSERT_TRUE(ok) << ok.error;
  EXPECT_EQ((*ok.value)->password, "secret");
}
#endif

// The sealer keeps its key in the same folder; a folder that cannot be made is still reported as such.
TEST(LoginStore, AFolderThatCannotBeMadeIsReportedAsSuch) {
  Machine m;
  // A regular file where alice's folder should go makes creating the folder fail; the native file
  // system is used so that the failure actually happens on disk.
  write_file(m.root.path / "alice", bytes_of("a file where the user's folders should be"));
  auto sealer = m.sealer(m.alice);
  auto files = platform::make_native_file_system();
  StoreParts parts{*sealer, *files, kEntropy};
  EXPECT_EQ(save(parts, m.file(m.alice), {"alice", "pw"}).error, message::kCannotCreateFolder);
}

TEST(LoginStore, FailedSaveKeepsOldFileAndRemovesTemporaryFile) {
  const std::vector<std::pair<Step, std::string_view>> cases = {
      {Step::create_directories, message::kCannotCreateFolder},
      {Step::create_new, message::kCannotWrite},
      {Step::write, message::kCannotWrite},
      {Step::flush, message::kCannotWrite},
      {Step::close, message::kCannotWrite},
      {Step::rename, message::kCannotWrite},
  };
  // One failing step per case, each mapped to the message save must report; only creating the
  // folder gives kCannotCreateFolder.
  for (auto [step, text] : cases) {
    SCOPED_TRACE(static_cast<int>(step));
    Machine m;
    auto sealer = m.sealer(m.alice);
    FaultyFileSystem files;
    StoreParts parts{*sealer, files, kEntropy};
    ASSERT_TRUE(save(parts, m.file(m.alice), {"alice", "old"}));
    auto before = read_file(m.file(m.alice));
    auto listing = m.entries(m.alice);

    files.fail = step;
    EXPECT_EQ(save(parts, m.file(m.alice), {"alice", "new"}).error, text);
    EXPECT_EQ(read_file(m.file(m.alice)), before);
    // An unchanged listing means the temporary file was removed after the failed step.
    EXPECT_EQ(m.entries(m.alice), listing) << "no temporary file may remain";

    files.fail = Step::none;
    auto r = load(parts, m.file(m.alice));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r.value)->password, "old");
  }
}

TEST(LoginStore, SaveOntoAnUnreplaceableTargetFailsWithoutLeftovers) {
  TempDir dir;
  PlainSealer sealer;
  FaultyFileSystem files;
  StoreParts parts{sealer, files, kEntropy};
  auto file = dir.path / "remembered-login-v1.bin";
  // The target path is a non-empty directory, which rename cannot replace.
  fs::create_directories(file / "held");  // a non-empty directory cannot be replaced by rename
  EXPECT_EQ(save(parts, file, {"alice", "pw"}).error, message::kCannotWrite);
  EXPECT_TRUE(fs::exists(file / "held"));
  // Only the target directory remains, so the temporary file was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(LoginStore, SaveCreatesMissingFoldersAndNamesTemporaryFilesByProcessAndCounter) {
  TempDir dir;
  PlainSealer sealer;
  FaultyFileSystem files;
  StoreParts parts{sealer, files, kEntropy};
  auto file = dir.path / "a" / "b" / "remembered-login-v1.bin";
  ASSERT_TRUE(save(parts, file, {"alice", "one"}));
  ASSERT_TRUE(save(parts, file, {"alice", "two"}));
  ASSERT_EQ(files.created.size(), 2u);
  // Temporary files are created in the target's own folder, named ".remembered-login-<pid>-" plus
  // a per-save part and ".next", so each save uses a different name.
  const std::string prefix = ".remembered-login-" + std::to_string(files.process_id()) + "-";
  std::set<std::string> names;
  for (auto& p : files.created) {
    auto name = p.filename().string();
    EXPECT_EQ(p.parent_path(), file.parent_path());
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    ASSERT_TRUE(name.ends_with(".next")) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 2u) << "the counter moves on for every save";
  auto r = load(parts, file);
  EXPECT_EQ((*r.value)->password, "two");

  // A bare file name with no parent folder is reported as kNoDataFolder.
  EXPECT_EQ(save(parts, "remembered-login-v1.bin", {"alice", "pw"}).error, message::kNoDataFolder);
}

TEST(LoginStore, ClearSucceedsTwiceAndReportsRealFailures) {
  TempDir dir;
  PlainSealer sealer;
  FaultyFileSystem files;
  StoreParts parts{sealer, files, kEntropy};
  auto file = dir.path / "remembered-login-v1.bin";
  ASSERT_TRUE(save(parts, file, {"alice", "pw"}));
  EXPECT_TRUE(clear(parts, file));
  EXPECT_FALSE(fs::exists(file));
  // Clearing an absent file succeeds, and clearing inside a missing folder does not create that
  // folder.
  EXPECT_TRUE(clear(parts, file));
  EXPECT_TRUE(clear(parts, dir.path / "missing-folder" / "remembered-login-v1.bin"));
  EXPECT_FALSE(fs::exists(dir.path / "missing-folder"));

  fs::create_directories(file);
  // A directory at the file's path cannot be removed as a file and gives kCannotClear.
  EXPECT_EQ(clear(parts, file).error, message::kCannotClear);
}

}  // namespace
}  // namespace orvex::login_store::testing
