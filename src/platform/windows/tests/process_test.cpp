// Starting the installer: the command line it is given, and a real start of a program.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "platform/windows/files_windows.h"
#include "platform/windows/text_windows.h"
#include "support.h"

namespace orvex::windows_tests {
namespace {

using platform::windows::narrow;
using platform::windows::quote_argument;
using platform::windows::widen;

// Arguments whose quoting goes wrong in the usual ways: spaces, quotes, backslashes before a
// quote or at the end, nothing at all.
const std::vector<std::string> kTrickyArguments = {
    "--passive",
    "",
    "two words",
    "tab\there",
    "line\nbreak",
    "say \"hi\"",
    "\"",
    "\\\"",
    "a\\\\b",
    "trailing\\",
    "trailing space\\",
    "C:\\Program Files\\澜岳电竞\\",
    "C:\\Program Files\\澜岳电竞\\澜岳电竞.exe",
    "\\\\server\\share\\",
    "back\\\\\"quote",
    "ends with quote\"",
    "  ",
};

std::vector<std::string> parse(const std::wstring& command_line) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(command_line.c_str(), &argc);
  std::vector<std::string> out;
  if (!argv) return out;
  for (int i = 1; i < argc; ++i) out.push_back(narrow(argv[i]));
  ::LocalFree(argv);
  return out;
}

TEST(QuoteArgument, EachArgumentReadsBackAloneAndInARow) {
  for (const auto& arg : kTrickyArguments) {
    auto quoted = quote_argument(widen(arg));
    EXPECT_EQ(parse(L"installer.exe " + quoted), std::vector<std::string>{arg}) << narrow(quoted);
  }
  // Side by side, so a trailing backslash cannot swallow the next argument's separator.
  std::wstring line = L"installer.exe";
  for (const auto& arg : kTrickyArguments) line += L" " + quote_argument(widen(arg));
  EXPECT_EQ(parse(line), kTrickyArguments) << narrow(line);
}

TEST(WindowsProcessLauncher, StartsAProgramWithExactlyItsArguments) {
  // The program sits where installers do: in a folder with spaces and Chinese in its name.
  TempDir dir;
  auto folder = dir.path / L"澜岳 电竞 update";
  fs::create_directories(folder);
  auto program = folder / L"setup copy.exe";
  fs::copy_file(probe_program(), program);
  auto record = dir.path / "probe-run.bin";
  expect_probe_output(record);

  platform::WindowsProcessLauncher launcher;
  ASSERT_EQ(launcher.start_detached(program, kTrickyArguments), "");
  auto run = wait_for_probe(record);
  ASSERT_TRUE(run) << "the started program left no record";
  EXPECT_TRUE(fs::equivalent(run->program, program)) << utf8(run->program);
  EXPECT_EQ(run->args, kTrickyArguments);
}

TEST(WindowsProcessLauncher, ReportsAProgramThatCannotStart) {
  TempDir dir;
  auto not_a_program = dir.path / "setup.exe";
  write_bytes(not_a_program, bytes_of("MZ but not a program"));
  platform::WindowsProcessLauncher launcher;
  EXPECT_NE(launcher.start_detached(dir.path / "missing.exe", {"--passive"}), "");
  EXPECT_NE(launcher.start_detached_fresh(not_a_program, {"--passive"}), "");
}

}  // namespace
}  // namespace orvex::windows_tests
