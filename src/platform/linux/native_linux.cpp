// The platform pieces of Linux, and where the user's data lives there.
#include <cstdlib>

#include "platform/native.h"
#include "platform/platform.h"
#include "platform/linux/files_posix.h"
#include "platform/linux/process_posix.h"
#include "platform/linux/seal_sodium.h"

namespace orvex::platform {

// Uses XDG_DATA_HOME when it holds an absolute path, else HOME/.local/share. A relative or unset
// value is skipped, and an empty app id yields nothing.
std::optional<std::filesystem::path> user_data_dir_for(std::string_view app_id) {
  if (app_id.empty()) return std::nullopt;
  auto absolute = [](const char* value) { return value && value[0] == '/'; };
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); absolute(xdg)) {
    return std::filesystem::path(xdg) / std::string(app_id);
  }
  if (const char* home = std::getenv("HOME"); absolute(home)) {
    return std::filesystem::path(home) / ".local" / "share" / std::string(app_id);
  }
  return std::nullopt;
}

// Each factory returns the POSIX or libsodium implementation, owned by the caller.
std::unique_ptr<FileSystem> make_native_file_system() { return make_posix_file_system(); }
std::unique_ptr<TemporaryFiles> make_native_temporary_files() { return std::make_unique<PosixTemporaryFiles>(); }
std::unique_ptr<ProcessLauncher> make_native_process_launcher() { return std::make_unique<PosixProcessLauncher>(); }
// The sealer keeps its secret file inside data_folder.
std::unique_ptr<Sealer> make_native_sealer(const std::filesystem::path& data_folder) {
  return std::make_unique<SodiumSealer>(data_folder);
}

}  // namespace orvex::platform
