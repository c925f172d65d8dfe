// The file and process facilities on Windows.
#pragma once

#include <memory>

#include "platform/files.h"
#include "platform/process.h"

namespace orvex::platform {

std::unique_ptr<FileSystem> make_windows_file_system();

class WindowsTemporaryFiles final : public TemporaryFiles {
 public:
  std::variant<std::filesystem::path, std::string> write_program(std::span<const std::uint8_t> bytes,
                                                                 const std::filesystem::path& dir) override;
};

class WindowsProcessLauncher final : public ProcessLauncher {
 public:
  std::string start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  std::string start_detached_fresh(const std::filesystem::path& program,
                                   const std::vector<std::string>& args) override;
  std::filesystem::path executable_path() override;
};

namespace windows {
// One argument quoted so that CommandLineToArgvW (and the C runtime) reads it back unchanged.
std::wstring quote_argument(std::wstring_view arg);
}  // namespace windows

}  // namespace orvex::platform
