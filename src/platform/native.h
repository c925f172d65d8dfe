// This operating system's own pieces of the platform, for the shell and for tests that run against
// the real system: POSIX and libsodium on Linux, Win32 and DPAPI on Windows.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/seal.h"

namespace orvex::platform {

std::unique_ptr<FileSystem> make_native_file_system();
std::unique_ptr<TemporaryFiles> make_native_temporary_files();
std::unique_ptr<ProcessLauncher> make_native_process_launcher();
// Sealing for the current user; where the system keeps no key for us, its key lives in `data_folder`.
std::unique_ptr<Sealer> make_native_sealer(const std::filesystem::path& data_folder);

}  // namespace orvex::platform
