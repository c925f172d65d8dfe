#pragma once
// Starting another program that outlives this process (the update installer).

#include <filesystem>
#include <string>
#include <vector>

namespace orvex::platform {

class ProcessLauncher {
public:
  virtual ~ProcessLauncher() = default;
  // Starts `program` with `args` in its own session, with no descriptors of ours.
  // Empty on success (the program has been executed), else a description of the failure.
  virtual std::string start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
};

}  // namespace orvex::platform
