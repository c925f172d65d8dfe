/*
 * Runs PosixProcessLauncher::start_detached on a real shell script and checks that the script
 * receives its arguments and runs in a session other than the test's. Missing and non-executable
 * programs must yield a non-empty error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/process_posix.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

TEST(PosixProcessLauncher, StartsADetachedProgramWithItsArguments) {
  std::string tmpl = (fs::temp_directory_path() / "orvex-process-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  auto script = dir / "installer.sh";
  auto marker = dir / "marker";
  {
    std::ofstream out(script);
    // Records its arguments and its session id.
    out << "#!/bin/sh\necho \"$* sid=$(ps -o sid= -p $$ | tr -d ' ')\" > "
        << (dir / "marker.tmp").string() << "\nmv " << (dir / "marker.tmp").string() << " " << marker.string() << "\n";
  }
  ::chmod(script.c_str(), 0700);
  PosixProcessLauncher launcher;
  ASSERT_EQ(launcher.start_detached(script, {"--passive", "--update"}), "");
  // The program runs on its own; wait for its mark (bounded, not a speed assertion).
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  // rfind with position 0 succeeds only when the line starts with the arguments.
  EXPECT_EQ(line.rfind("--passive --update", 0), 0u) << line;
  auto sid = line.substr(line.find("sid=") + 4);
  EXPECT_FALSE(sid.empty());
  // getsid(0) is the test process's session id; a different value shows the child was moved into a
  // new session.
  EXPECT_NE(sid, std::to_string(::getsid(0))) << "the installer must not stay in our session";

  // Both a path that does not exist and a file without execute permission must be refused with an
  // error text.
  EXPECT_NE(launcher.start_detached(dir / "missing", {}), "");
  std::ofstream(dir / "not-executable") << "data";
  EXPECT_NE(launcher.start_detached(dir / "not-executable", {}), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvex::platform
