/*
 * Tests Updater end to end against the loopback HTTPS server. check fetches the manifest and
 * answers null or a record with an update handle. download fetches the installer, verifies it,
 * reports Started, Progress and Finished events, and returns a bytes handle. install writes those
 * bytes through TemporaryFiles, starts them through a ProcessLauncher and calls the end callback.
 * Fakes record or refuse process starts and disk writes. The tests follow the call order check,
 * download, install (or download_and_install in one step), and close releases update handles.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <thread>
#include <iterator>

#include "test_signing.h"
#include "test_tls.h"
#include "platform/linux/files_posix.h"
#include "update/update.h"

namespace orvex::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Route;
using testing::SigningKey;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orvex-update-test-XXXXXX").string();
    // mkdtemp fills the template in place and returns the created directory's name.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(path, ec);
  }
};

// Records the program path, the arguments, the file's bytes as they were at the call, and whether
// the file is executable. It returns fail_with as the start error, where "" means success.
struct FakeLauncher : platform::ProcessLauncher {
  std::string fail_with;
  fs::path program;
  std::vector<std::string> args;
  std::string program_bytes;
  bool executable = false;
  std::string start_detached(const fs::path& p, const std::vector<std::string>& a) override {
    program = p;
    args = a;
    std::ifstream in(p, std::ios::binary);
    program_bytes.assign(std::istreambuf_iterator<char>(in), {});
    executable = ::access(p.c_str(), X_OK) == 0;
    return fail_with;
  }
  // This fixed path is expected as the last argument after --restart.
  fs::path executable_path() override { return "/opt/orvex/orvex-client"; }
};

// Temporary files that cannot be written: the updater must report it and start nothing.
struct FullDisk : platform::TemporaryFiles {
  // Every write fails with this text, which install must pass back unchanged.
  std::variant<fs::path, std::string> write_program(std::span<const std::uint8_t>, const fs::path&) override {
    return std::string("cannot write the installer file");
  }
};

// One CA and server certificate for the whole suite: making them is the slow part of a test.
const testing::TlsFiles& shared_pki() {
  // Function-local statics are built once, on first use, and shared by every test; the directory
  // is removed at program exit.
  static TempDir dir;
  static testing::TlsFiles tls = testing::make_test_pki(dir.path, "orvex-test");
  return tls;
}

// Members initialise in declaration order, and updater = make(...) relies on install_dir, server,
// key, launcher and temporary_files already existing; reordering them would break construction.
class UpdaterTest : public ::testing::Test {
protected:
  TempDir dir;
  const testing::TlsFiles& tls = shared_pki();
  testing::TestHttpsServer server{tls};
  SigningKey key = SigningKey::generate();
  FakeLauncher launcher;
  platform::PosixTemporaryFiles temporary_files;
  int ended = 0;
  fs::path install_dir = dir.path / "install";

  std::unique_ptr<Updater> make(const std::string& ca_file) {
    fs::create_directories(install_dir);
    // Settings: current version, manifest URL, public key setting, CA file and install directory.
    Settings s{"0.3.65", server.url("/updates/windows/latest.json"), key.pubkey_setting(), ca_file, install_dir};
    // ended counts how often the updater asks the process to end.
    return std::make_unique<Updater>(s, launcher, temporary_files, [this] { ++ended; });
  }
  std::unique_ptr<Updater> updater = make(tls.ca_cert.string());

  // Publishes a release whose installer is signed for `signed_comment`.
  void publish(const std::string& version, const std::string& installer, const std::string& signature,
               bool chunked = false) {
    json manifest = {{"version", version},
                     {"notes", "修复若干问题"},
                     {"pub_date", "2026-12-01T08:00:00Z"},
                     {"platforms",
                      {{"windows-x86_64-nsis", {{"url", server.url("/setup.exe")}, {"signature", signature}}}}}};
    server.set("/updates/windows/latest.json", Route{manifest.dump(), "application/json"});
    server.set("/setup.exe", Route{installer, "application/octet-stream", chunked});
  }
  void publish_signed(const std::string& version, const std::string& installer) {
    // The trusted comment carries the same version as the manifest, which check_signed_version
    // requires.
    publish(version, installer, key.sign(installer, "timestamp:1\tversion:" + version));
  }

  std::vector<json> events;
  Outcome download(std::uint64_t handle) {
    events.clear();
    // The options hold a timeout in milliseconds and extra request headers.
    return updater->download(handle, {5000, {}}, [this](const json& e) { events.push_back(e); });
  }
  std::uint64_t check_handle() {
    auto r = updater->check({5000, {}});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.value.is_object()) << r.value;
    // Returns 0 when check failed or found nothing; the EXPECTs above have already recorded the
    // failure.
    return r.value.is_object() ? r.value["handle"].get<std::uint64_t>() : 0;
  }
};

TEST_F(UpdaterTest, CheckAnswersNullUnlessNewer) {
  // None of these is newer than 0.3.65: an equal version, older ones, a pre-release of it, and
  // build metadata, which has no precedence. A pre-release of 0.3.66 is newer.
  for (const char* v : {"0.3.65", "0.3.64", "0.3.65-rc.1", "0.3.65+build.9", "0.2.99"}) {
    publish_signed(v, "x");
    auto r = updater->check({5000, {}});
    ASSERT_TRUE(r.ok) << v << ": " << r.error;
    EXPECT_TRUE(r.value.is_null()) << v;
  }
  publish_signed("0.3.66-beta.1", "x");
  auto r = updater->check({5000, {}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["version"], "0.3.66-beta.1");
}

TEST_F(UpdaterTest, CheckAnswersTheUpdateRecord) {
  publish_signed("0.3.66", "installer");
  auto r = updater->check({5000, {{"X-Test", "1"}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value["handle"].is_number_unsigned());
  EXPECT_EQ(r.value["currentVersion"], "0.3.65");
  EXPECT_EQ(r.value["version"], "0.3.66");
  EXPECT_EQ(r.value["date"], "2026-12-01T08:00:00Z");
  EXPECT_EQ(r.value["body"], "修复若干问题");
  EXPECT_EQ(r.value["rawJson"]["platforms"]["windows-x86_64-nsis"]["url"], server.url("/setup.exe"));

  // A manifest with top-level url and signature and no notes or pub_date yields null date and
  // body.
  server.set("/updates/windows/latest.json", Route{R"({"version":"0.3.66","url":"https://x","signature":"s"})"});
  r = updater->check({5000, {}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value["date"].is_null());
  EXPECT_TRUE(r.value["body"].is_null());
}

// Every failure carries the words the page sorts it by.
TEST_F(UpdaterTest, FailuresCarryTheirWordClass) {
  struct Case {
    const char* name;
    std::function<Outcome()> run;
    FailureKind kind;
    std::string_view must_contain;  // empty: anything
  };
  const std::string installer = "MZ installer bytes";
  auto other_key = SigningKey::generate();
  TempDir other_dir;
  auto untrusted_tls = testing::make_test_pki(other_dir.path, "untrusted");
  // A server whose certificate OpenSSL refuses with a text that speaks of a signature.
  auto weak_tls = testing::make_test_pki(other_dir.path, "weak-digest", testing::LeafSignature::sha1);
  testing::TestHttpsServer weak_server(weak_tls);
  weak_server.set("/latest.json", Route{R"({"version":"0.3.66","url":"https://x","signature":"s"})"});

  // Each case sets up the server, runs one call, and names the expected FailureKind and a word the
  // message must contain.
  std::vector<Case> cases = {
      {"no version field",
       [&] {
         server.set("/updates/windows/latest.json", Route{R"({"notes":"x"})"});
         return updater->check({5000, {}});
       },
       FailureKind::other, {}},
      {"platforms lacking both targets",
       [&] {
         server.set("/updates/windows/latest.json",
                    Route{R"({"version":"0.3.66","platforms":{"linux-x86_64":{"url":"https://a","signature":"s"}}})"});
         return updater->check({5000, {}});
       },
       FailureKind::other, {}},
      {"manifest not JSON",
       [&] {
         server.set("/updates/windows/latest.json", Route{"<html>signature</html>"});
         return updater->check({5000, {}});
       },
       FailureKind::other, {}},
      {"manifest nested 450,000 arrays deep (under the size cap)",
       [&] {
         // 450,000 brackets each way make a 900,000-byte body. Parsing must end in a manifest
         // error, not a crash.
         const std::size_t depth = 450000;
         server.set("/updates/windows/latest.json",
                    Route{R"({"version":"0.3.66","url":"https://x","signature":"s","x":)" + std::string(depth, '[') +
                              std::string(depth, ']') + "}",
                          "application/json"});
         return updater->check({5000, {}});
       },
       FailureKind::other, "manifest"},
      {"endpoint answers 404",
       [&] {
         server.set("/updates/windows/latest.json", Route{"gone", "text/plain", false, 404});
         return updater->check({5000, {}});
       },
       FailureKind::other, "404"},
      {"endpoint too slow",
       [&] {
         publish_signed("0.3.66", installer);
         // The manifest is answered after 1500 ms while the timeout is 200 ms.
         server.set("/updates/windows/latest.json", Route{"{}", "application/json", false, 200, 1500});
         return updater->check({200, {}});
       },
       FailureKind::other, "timed out"},
      {"nothing listening",
       [&] {
         // Port 1 on loopback has nothing listening.
         Settings s{"0.3.65", "https://127.0.0.1:1/latest.json", key.pubkey_setting(), tls.ca_cert.string(), {}};
         Updater u(s, launcher, temporary_files, [] {});
         return u.check({5000, {}});
       },
       FailureKind::other, {}},
      {"plain HTTP endpoint",
       [&] {
         Settings s{"0.3.65", "http://127.0.0.1:1/latest.json", key.pubkey_setting(), tls.ca_cert.string(), {}};
         Updater u(s, launcher, temporary_files, [] {});
         return u.check({5000, {}});
       },
       FailureKind::other, "HTTPS"},
      {"untrusted certificate (no test CA)",
       [&] {
         publish_signed("0.3.66", installer);
         // Given no CA file, the test CA is not trusted.
         return make("")->check({5000, {}});
       },
       FailureKind::tls, {}},
      {"certificate from another CA",
       [&] {
         publish_signed("0.3.66", installer);
         return make(untrusted_tls.ca_cert.string())->check({5000, {}});
       },
       FailureKind::tls, {}},
      {"certificate signed with SHA-1 (\"CA signature digest algorithm too weak\")",
       [&] {
         Settings s{"0.3.65", weak_server.url("/latest.json"), key.pubkey_setting(), weak_tls.ca_cert.string(), {}};
         Updater u(s, launcher, temporary_files, [] {});
         return u.check({5000, {}});
       },
       FailureKind::tls, {}},
      {"signature by another key",
       [&] {
         publish("0.3.66", installer, other_key.sign(installer, "version:0.3.66"));
         return download(check_handle());
       },
       FailureKind::signature, "signature"},
      {"tampered installer",
       [&] {
         // The signature covers the original bytes, while the served installer has an extra "!".
         publish("0.3.66", installer + "!", key.sign(installer, "version:0.3.66"));
         return download(check_handle());
       },
       FailureKind::signature, "signature"},
      {"signed for another version",
       [&] {
         publish("0.3.66", installer, key.sign(installer, "timestamp:1\tversion:0.3.67"));
         return download(check_handle());
       },
       FailureKind::signature, "signed version"},
      {"signature without version field",
       [&] {
         publish("0.3.66", installer, key.sign(installer, "timestamp:1\tfile:setup.exe"));
         return download(check_handle());
       },
       FailureKind::signature, "signed version"},
      {"signature not Base64",
       [&] {
         publish("0.3.66", installer, "%%%");
         return download(check_handle());
       },
       FailureKind::signature, "signature"},
      {"installer missing",
       [&] {
         publish_signed("0.3.66", installer);
         server.set("/setup.exe", Route{"", "text/plain", false, 404});
         return download(check_handle());
       },
       FailureKind::other, "404"},
      {"unknown update handle", [&] { return download(987654); }, FailureKind::other, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.run();
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(classify_failure(r.error), c.kind) << r.error;
    // Finding an empty string_view returns 0, so cases with no required word always pass this
    // check.
    EXPECT_NE(r.error.find(c.must_contain), std::string::npos) << r.error;
    // TLS failures report only the fixed kTlsCertificate text, not the library's message.
    if (c.kind == FailureKind::tls) EXPECT_EQ(r.error, https_error::kTlsCertificate) << "no library text";
  }
  // A capitalised "Signature" still classifies as a signature failure.
  EXPECT_EQ(classify_failure("Update Signature bad"), FailureKind::signature);
  EXPECT_EQ(classify_failure("SSL handshake"), FailureKind::tls);
  EXPECT_EQ(classify_failure("update server could not be reached"), FailureKind::other);
}

TEST_F(UpdaterTest, DownloadReportsProgressInOrderAndVerifies) {
  // The value i * 7 truncated to char gives varied bytes, zeros included, over 100,000 bytes,
  // enough for several chunks.
  std::string installer(100000, '\0');
  for (size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no Content-Length" : "with Content-Length");
    publish("0.3.66", installer, key.sign(installer, "timestamp:1\tversion:0.3.66\tfile:setup.exe"), chunked);
    auto r = download(check_handle());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.value.is_number_unsigned());
    // At least Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    if (chunked)
      EXPECT_TRUE(events.front()["data"]["contentLength"].is_null());
    else
      EXPECT_EQ(events.front()["data"]["contentLength"], installer.size());
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    size_t received = 0;
    // Every event between the first and last is Progress, and their chunk lengths must add up to
    // the installer size.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      received += events[i]["data"]["chunkLength"].get<size_t>();
    }
    EXPECT_EQ(received, installer.size());
  }
}

// With caps of 4000 and 50000 bytes, a 5000-character notes field and a 60000-byte installer must
// both be refused, with or without Content-Length. A refused download never reports Finished, and
// its Progress events never add up to more than the cap.
TEST_F(UpdaterTest, OversizedManifestsAndInstallersAreRefused) {
  Settings settings{"0.3.65", server.url("/updates/windows/latest.json"), key.pubkey_setting(), tls.ca_cert.string(),
                    install_dir};
  settings.max_manifest_bytes = 4000;
  settings.max_installer_bytes = 50000;
  Updater capped(settings, launcher, temporary_files, [this] { ++ended; });
  auto refused_as_too_large = [](const Outcome& r) {
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("larger than the allowed"), std::string::npos) << r.error;
    EXPECT_EQ(classify_failure(r.error), FailureKind::other) << r.error;
  };
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no Content-Length" : "with Content-Length");
    json manifest = {{"version", "0.3.66"}, {"notes", std::string(5000, 'x')},
                     {"url", server.url("/setup.exe")}, {"signature", "x"}};
    server.set("/updates/windows/latest.json", Route{manifest.dump(), "application/json", chunked});
    refused_as_too_large(capped.check({5000, {}}));

    const std::string installer(60000, 'i');
    publish("0.3.66", installer, key.sign(installer, "timestamp:1\tversion:0.3.66"), chunked);
    auto checked = capped.check({5000, {}});
    ASSERT_TRUE(checked.ok) << checked.error;
    std::vector<json> seen;
    refused_as_too_large(capped.download(checked.value["handle"].get<std::uint64_t>(), {5000, {}},
                                         [&](const json& e) { seen.push_back(e); }));
    for (const auto& e : seen) EXPECT_NE(e["event"], "Finished");
    std::uint64_t received = 0;
    for (const auto& e : seen)
      if (e["event"] == "Progress") received += e["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_LE(received, settings.max_installer_bytes);
  }
}

TEST_F(UpdaterTest, ATransferEndsOnceCancelled) {
  // The manifest is delayed 5000 ms under a 10000 ms timeout, and the cancel flag turns true after
  // 200 ms. An answer within 3 s shows the transfer ends on cancellation rather than on the delay
  // or the timeout.
  server.set("/updates/windows/latest.json", Route{"{}", "application/json", false, 200, 5000});
  std::atomic<bool> cancelled{false};
  // The third field is a predicate the request consults to learn whether it has been cancelled.
  RequestOptions options{10000, {}, [&] { return cancelled.load(); }};
  auto started = std::chrono::steady_clock::now();
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelled = true;
  });
  auto r = updater->check(options);
  stop.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "update request was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST_F(UpdaterTest, InstallStartsTheVerifiedBytesAndEndsTheProcess) {
  const std::string installer = "#!/bin/sh\nexit 0\n";
  publish_signed("0.3.66", installer);
  auto handle = check_handle();
  auto bytes = download(handle);
  ASSERT_TRUE(bytes.ok) << bytes.error;

  // A failed start must report an "other" error, keep the process running and leave the install
  // directory empty.
  launcher.fail_with = "cannot run the installer: Exec format error";
  auto failed = updater->install(handle, bytes.value.get<std::uint64_t>(), true);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(classify_failure(failed.error), FailureKind::other) << failed.error;
  EXPECT_EQ(ended, 0) << "a failed start keeps the process running";
  EXPECT_TRUE(fs::is_empty(install_dir)) << "the unused installer file is removed";

  launcher.fail_with.clear();
  // The same handles still work after the failed start, so that failure did not consume them.
  auto done = updater->install(handle, bytes.value.get<std::uint64_t>(), true);
  EXPECT_TRUE(done.ok) << done.error;
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(launcher.program.parent_path(), install_dir);
  EXPECT_EQ(launcher.program_bytes, installer);
  EXPECT_TRUE(launcher.executable);
  // The launcher receives these flags, then the client's own path from executable_path.
  EXPECT_EQ(launcher.args, (std::vector<std::string>{"--passive", "--update", "--restart", "/opt/orvex/orvex-client"}));

  // Writing the installer goes through the platform too.
  FullDisk full;
  Settings s{"0.3.65", server.url("/updates/windows/latest.json"), key.pubkey_setting(), tls.ca_cert.string(), install_dir};
  Updater on_full_disk(s, launcher, full, [this] { ++ended; });
  auto again = on_full_disk.check({5000, {}});
  ASSERT_TRUE(again.ok) << again.error;
  auto fetched = on_full_disk.download(again.value["handle"].get<std::uint64_t>(), {5000, {}}, {});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  // Clearing the path makes any new start visible.
  launcher.program.clear();
  auto refused = on_full_disk.install(again.value["handle"].get<std::uint64_t>(), fetched.value.get<std::uint64_t>(), true);
  EXPECT_EQ(refused.error, "cannot write the installer file");
  EXPECT_TRUE(launcher.program.empty()) << "nothing is started";
  EXPECT_EQ(ended, 1);

  // An update handle cannot stand for a bytes handle, and a bytes handle cannot stand for an
  // update handle.
  EXPECT_FALSE(updater->install(handle, handle, true).ok) << "an update handle is not installer bytes";
  EXPECT_FALSE(updater->install(bytes.value.get<std::uint64_t>(), bytes.value.get<std::uint64_t>(), true).ok);
}

// Downloaded bytes are verified for one update; they install under that update's handle only.
TEST_F(UpdaterTest, InstallTakesOnlyTheBytesOfTheirOwnUpdate) {
  publish_signed("0.3.66", "#!/bin/sh\necho 0.3.66\n");
  auto older = check_handle();
  auto older_bytes = download(older);
  ASSERT_TRUE(older_bytes.ok) << older_bytes.error;
  publish_signed("0.3.67", "#!/bin/sh\necho 0.3.67\n");
  auto newer = check_handle();

  // Bytes verified for 0.3.66 must not install under 0.3.67's handle; their own handle still
  // works.
  auto crossed = updater->install(newer, older_bytes.value.get<std::uint64_t>(), false);
  EXPECT_FALSE(crossed.ok) << "0.3.66's bytes were installed as 0.3.67";
  EXPECT_EQ(classify_failure(crossed.error), FailureKind::other) << crossed.error;
  EXPECT_TRUE(launcher.program.empty()) << "nothing is started";
  EXPECT_EQ(ended, 0);

  auto own = updater->install(older, older_bytes.value.get<std::uint64_t>(), false);
  EXPECT_TRUE(own.ok) << own.error;
  EXPECT_EQ(launcher.program_bytes, "#!/bin/sh\necho 0.3.66\n");
}

// Starts nothing; the first start waits until the test lets it go on.
struct HeldLauncher : platform::ProcessLauncher {
  std::mutex mutex;
  std::condition_variable changed;
  int starts = 0;
  bool let_go = false;
  std::string start_detached(const fs::path&, const std::vector<std::string>&) override {
    std::unique_lock lock(mutex);
    if (++starts == 1) {
      changed.notify_all();
      // wait releases the mutex while blocked, so the test thread can lock it and read starts.
      changed.wait(lock, [&] { return let_go; });
    }
    return {};
  }
  fs::path executable_path() override { return "/opt/orvex/orvex-client"; }
};

TEST_F(UpdaterTest, OneInstallationAtATime) {
  const std::string installer = "#!/bin/sh\nexit 0\n";
  publish_signed("0.3.66", installer);
  HeldLauncher held;
  Settings s{"0.3.65", server.url("/updates/windows/latest.json"), key.pubkey_setting(), tls.ca_cert.string(),
             install_dir};
  Updater u(s, held, temporary_files, [this] { ++ended; });
  auto checked = u.check({5000, {}});
  ASSERT_TRUE(checked.ok) << checked.error;
  auto handle = checked.value["handle"].get<std::uint64_t>();
  auto fetched = u.download(handle, {5000, {}}, {});
  ASSERT_TRUE(fetched.ok) << fetched.error;
  auto bytes = fetched.value.get<std::uint64_t>();

  Outcome first;
  std::thread installing([&] { first = u.install(handle, bytes, false); });
  {
    std::unique_lock lock(held.mutex);
    // Waits until the first install is inside start_detached before trying the second.
    held.changed.wait(lock, [&] { return held.starts == 1; });
  }
  // A second install while the first is still starting must be refused.
  auto second = u.install(handle, bytes, false);
  EXPECT_FALSE(second.ok) << "a second installation ran beside the first";
  EXPECT_EQ(classify_failure(second.error), FailureKind::other) << second.error;
  {
    std::lock_guard lock(held.mutex);
    held.let_go = true;
  }
  held.changed.notify_all();
  installing.join();
  EXPECT_TRUE(first.ok) << first.error;
  EXPECT_EQ(ended, 1);

  // Once an installer has started, further installs are refused and the launcher is not called
  // again.
  EXPECT_FALSE(u.install(handle, bytes, false).ok) << "the installer has started: no other follows it";
  std::lock_guard lock(held.mutex);
  EXPECT_EQ(held.starts, 1);
}

TEST_F(UpdaterTest, RefusedDownloadKeepsNothingAndHandlesCloseOnce) {
  const std::string installer = "bytes";
  // The signature covers other bytes, so this download is refused.
  publish("0.3.66", installer, key.sign("other bytes", "version:0.3.66"));
  auto handle = check_handle();
  auto r = download(handle);
  ASSERT_FALSE(r.ok);
  // Handles are issued in order; a refused download issues none.
  publish_signed("0.3.66", installer);
  auto next = check_handle();
  // Each check issues the next number. The refused download took none, so the next check gets
  // exactly handle + 1.
  EXPECT_EQ(next, handle + 1);
  // handle + 1 is an update handle, not downloaded bytes, so install refuses it and nothing ends.
  EXPECT_FALSE(updater->install(handle, handle + 1, true).ok);
  EXPECT_EQ(ended, 0);

  // Closing succeeds once per handle. Closing it again or closing an unknown handle fails, and a
  // closed handle can no longer download.
  EXPECT_TRUE(updater->close(handle).ok);
  EXPECT_FALSE(updater->close(handle).ok);
  EXPECT_FALSE(updater->close(424242).ok);
  EXPECT_FALSE(download(handle).ok) << "a closed handle is gone";
  EXPECT_TRUE(updater->close(next).ok);
}

TEST_F(UpdaterTest, DownloadAndInstallInOneStep) {
  const std::string installer = "one step";
  publish_signed("0.3.66", installer);
  auto handle = check_handle();
  events.clear();
  // The single call reports the same events as download, ending with Finished, then starts the
  // installer and ends the process.
  auto r = updater->download_and_install(handle, {5000, {}}, [this](const json& e) { events.push_back(e); }, true);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(launcher.program_bytes, installer);
  EXPECT_EQ(events.back()["event"], "Finished");
}

}  // namespace
}  // namespace orvex::update
