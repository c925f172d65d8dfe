// Shared pieces of the Windows layer's tests: the runner's settings, temporary folders, files and
// the probe program that stands in for the installer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::windows_tests {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text);
std::vector<std::uint8_t> read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, std::span<const std::uint8_t> bytes);

// A new folder under the system's temporary folder, removed with everything in it.
struct TempDir {
  fs::path path;
  explicit TempDir(std::wstring_view name = L"orvex-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

fs::path this_executable();
std::string utf8(const fs::path& path);

// What the probe recorded about the run that wrote `file`: its own path, then its arguments.
struct ProbeRun {
  fs::path program;
  std::vector<std::string> args;
};
fs::path probe_program();
// Names the file the next probe started from this process writes (it inherits our environment).
void expect_probe_output(const fs::path& file);
// Waits for a started probe's record, polling for the file with a generous overall limit; a slow
// machine only makes this take longer.
std::optional<ProbeRun> wait_for_probe(const fs::path& file);

// The sandbox the runner started (scripts/test-windows.sh), and the trust material it made.
struct Sandbox {
  std::string tls_origin;       // https://127.0.0.1:PORT
  std::string http_origin;      // http://127.0.0.1:PORT, the same service without TLS
  std::string ca_file;          // Windows path of the CA that signed the sandbox's certificate
  std::string other_ca_file;    // Windows path of an unrelated CA
  std::string pubkey;           // minisign public key of the published release
  std::string release_version;  // version in the published latest.json
  fs::path releases;            // the published folder: the probe as the installer, payload.bin
};
// Fails the calling test (fatally) when the runner left out a variable.
void load_sandbox(Sandbox& out);

}  // namespace orvex::windows_tests
