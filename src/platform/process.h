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
  // The same for a program this process has just written, which the system may still count as open
  // for writing for a moment.
  virtual std::string start_detached_fresh(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return start_detached(program, args);
  }
  // The running program, for starting it again; empty when it cannot be told.
  virtual std::filesystem::path executable_path() = 0;
};

}  // namespace orvex::platform
