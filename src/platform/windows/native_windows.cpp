// The platform pieces of Windows, and where the user's data lives there.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/native.h"
#include "platform/windows/files_windows.h"
#include "platform/windows/seal_dpapi.h"

namespace orvex::platform {

std::optional<std::filesystem::path> user_data_dir_for(std::string_view app_id) {
  // An empty id yields no folder, rather than Local AppData itself.
  if (app_id.empty()) return std::nullopt;
  PWSTR local = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
  std::optional<std::filesystem::path> folder;
  // A failed lookup, or an empty path, gives nullopt.
  if (SUCCEEDED(hr) && local && local[0]) folder = std::filesystem::path(local) / std::string(app_id);
  ::CoTaskMemFree(local);
  return folder;
}

std::unique_ptr<FileSystem> make_native_file_system() { return make_windows_file_system(); }
std::unique_ptr<TemporaryFiles> make_native_temporary_files() { return std::make_unique<WindowsTemporaryFiles>(); }
std::unique_ptr<ProcessLauncher> make_native_process_launcher() { return std::make_unique<WindowsProcessLauncher>(); }
// The data folder is ignored: DPAPI keeps no key file of ours.
std::unique_ptr<Sealer> make_native_sealer(const std::filesystem::path&) { return std::make_unique<DpapiSealer>(); }

}  // namespace orvex::platform
