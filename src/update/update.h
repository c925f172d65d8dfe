#pragma once
// Update client: release check, download with signature check, and hand-over to the installer.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/process.h"
#include "update/https_get.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace orvex::update {

struct Settings {
  std::string current_version;  // the running version
  std::string endpoint;         // release manifest URL (HTTPS)
  std::string pubkey;           // Base64 of the minisign public key file
  std::string extra_ca_file;    // sandbox builds only; empty in release
  std::filesystem::path temp_dir;  // where the installer is written; empty: the system's
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_installer_bytes = 512ull << 20;
};

// Value or error text.
struct Outcome {
  bool ok = false;
  nlohmann::json value;
  std::string error;
  static Outcome success(nlohmann::json v) { return {true, std::move(v), {}}; }
  static Outcome failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

struct RequestOptions {
  long timeout_ms = 0;
  Headers headers;
  std::function<bool()> cancelled;  // polled during the transfer; true ends it
};

// Arguments with `onProgress` get one event object at a time, in order, before the answer.
using ProgressSink = std::function<void(const nlohmann::json& event)>;

class Updater {
public:
  // `end_process` is called after the installer has started; it must not return to the caller's work.
  Updater(Settings settings, platform::ProcessLauncher& launcher, platform::TemporaryFiles& temporary_files,
          std::function<void()> end_process);

  // All of these block; callers run them off the UI thread. Thread-safe.
  Outcome check(const RequestOptions& options);
  // The bytes handle it answers names the installer of this update only.
  Outcome download(std::uint64_t update_handle, const RequestOptions& options, const ProgressSink& progress);
  // One installation at a time: while one runs (or after one has started the installer), another
  // is refused.
  Outcome install(std::uint64_t update_handle, std::uint64_t bytes_handle, bool restart_after_install);
  Outcome download_and_install(std::uint64_t update_handle, const RequestOptions& options,
                               const ProgressSink& progress, bool restart_after_install);
  Outcome close(std::uint64_t handle);

  // Installer arguments for a passive update; the restart request carries this executable's path.
  std::vector<std::string> installer_arguments(bool restart_after_install);

private:
  struct Release {
    Manifest manifest;
    PlatformEntry entry;
  };
  using Bytes = std::vector<std::uint8_t>;
  // Verified installer bytes, with the release they were downloaded and verified for.
  struct Installer {
    std::shared_ptr<const Release> release;
    Bytes bytes;
  };
  using Resource = std::variant<std::shared_ptr<const Release>, std::shared_ptr<const Installer>>;

  std::uint64_t keep(Resource r);
  std::optional<Resource> find(std::uint64_t handle);

  Settings settings_;
  platform::ProcessLauncher& launcher_;
  platform::TemporaryFiles& temporary_files_;
  std::function<void()> end_process_;
  std::mutex mutex_;
  std::map<std::uint64_t, Resource> resources_;
  std::uint64_t next_handle_ = 1;
  bool installing_ = false;  // under mutex_
};

// Word classes the UI sorts failures by. Every failure text is the updater's own (no server or
// library text reaches it), so its words say where it came from.
enum class FailureKind { signature, tls, other };
FailureKind classify_failure(std::string_view text);

}  // namespace orvex::update
