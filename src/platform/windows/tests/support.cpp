/*
 * Helpers for the Windows tests: they read and write whole files, make uniquely named temporary
 * folders that are removed on destruction, and read the sandbox settings from environment
 * variables. They also drive the probe program. expect_probe_output must be called before the
 * probe starts, because the child inherits the variable it sets. wait_for_probe then polls for the
 * record and splits it at each NUL into the program path and its arguments.
 */
#include "support.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/windows/text_windows.h"

namespace orvex::windows_tests {

using platform::windows::narrow;
using platform::windows::widen;

// The bytes of the text with no terminating NUL; an empty view gives an empty vector.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A missing or unreadable file gives an empty vector rather than an error.
std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file is truncated and rewritten; a failed open or write is not reported.
void write_bytes(const fs::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The name joins the process id, a process-wide counter and the tick count, for example
// "orvex-test-4120-0-98765". The atomic counter keeps two folders made in the same tick apart.
TempDir::TempDir(std::wstring_view name) {
  static std::atomic<unsigned> counter{0};
  path = fs::temp_directory_path() / (std::wstring(name) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                      std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64()));
  fs::create_directories(path);
}

// The error_code overload keeps the destructor from throwing; anything that cannot be removed
// stays behind.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

fs::path this_executable() {
  // 32768 wide characters hold the longest extended-length path. A truncated result returns the
  // buffer size, and the resize then leaves an empty path.
  std::wstring buffer(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n < buffer.size() ? n : 0);
  return buffer;
}

std::string utf8(const fs::path& path) { return narrow(path.native()); }

fs::path probe_program() { return this_executable().parent_path() / L"windows_layer_probe.exe"; }

void expect_probe_output(const fs::path& file) { ::SetEnvironmentVariableW(L"ORVEX_PROBE_OUT", file.c_str()); }

// Polls every 20 ms for up to 60 seconds. The probe writes its record to a ".part" file and
// renames it, so once the file exists it is whole.
std::optional<ProbeRun> wait_for_probe(const fs::path& file) {
  // Starting a process under Wine takes about a second; a minute means it never ran.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while (!fs::exists(file, ec)) {
    if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto bytes = read_bytes(file);
  std::vector<std::string> fields;
  std::string field;
  // Each field is closed by a NUL. "C:\\p.exe\0--passive\0" gives the fields {"C:\\p.exe",
  // "--passive"}.
  for (auto b : bytes) {
    if (b == 0) {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field.push_back(static_cast<char>(b));
    }
  }
  // An empty record, or bytes left after the last NUL, are rejected instead of being read as a
  // shorter argument list.
  if (fields.empty() || !field.empty()) return std::nullopt;
  // The first field is the probe's own path; the remaining fields are its arguments in order.
  ProbeRun run{fs::path(widen(fields.front())), {fields.begin() + 1, fields.end()}};
  return run;
}

namespace {

std::string env_text(const wchar_t* name) {
  // The first call returns the needed size including the terminator. The second call returns the
  // length without it, and the resize drops it. An unset or empty variable gives an empty string.
  DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return narrow(value);
}

}  // namespace

// Each table entry pairs a variable with the field it fills. Every variable must be non-empty; the
// release folder is read as text first and turned into a path last.
void load_sandbox(Sandbox& out) {
  struct Entry {
    const wchar_t* name;
    std::string* value;
  };
  std::string releases;
  const Entry entries[] = {
      {L"ORVEX_TEST_TLS_ORIGIN", &out.tls_origin},     {L"ORVEX_TEST_HTTP_ORIGIN", &out.http_origin},
      {L"ORVEX_TEST_CA", &out.ca_file},                {L"ORVEX_TEST_OTHER_CA", &out.other_ca_file},
      {L"ORVEX_TEST_PUBKEY", &out.pubkey},             {L"ORVEX_TEST_RELEASE_VERSION", &out.release_version},
      {L"ORVEX_TEST_RELEASES", &releases},
  };
  for (const auto& e : entries) {
    *e.value = env_text(e.name);
    // A fatal assertion returns only from load_sandbox. Callers wrap it in ASSERT_NO_FATAL_FAILURE
    // so that the test stops too.
    ASSERT_FALSE(e.value->empty()) << narrow(e.name)
                                   << " is not set: these tests need the sandbox that scripts/test-windows.sh starts";
  }
  // The UTF-8 text is widened before it becomes a path, so non-ASCII folder names survive.
  out.releases = fs::path(widen(releases));
}

}  // namespace orvex::windows_tests
