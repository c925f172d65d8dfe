/*
 * Declares the POSIX process launcher, which starts detached programs and reports the running
 * executable's path.
 */
#pragma once

#include "platform/process.h"

namespace orvex::platform {

class PosixProcessLauncher final : public ProcessLauncher {
public:
  std::string start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  std::string start_detached_fresh(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  std::filesystem::path executable_path() override;
};

}  // namespace orvex::platform
