#pragma once

#include "platform/process.h"

namespace orvex::platform {

class PosixProcessLauncher final : public ProcessLauncher {
public:
  std::string start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) override;
};

}  // namespace orvex::platform
