// Stands in for the update installer in the Windows layer's tests: writes its own path and its
// arguments (as CommandLineToArgvW reads them), each as UTF-8 followed by a NUL, to the file
// named by ORVEX_PROBE_OUT. The record appears whole or not at all.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace {

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  constexpr DWORD kLongest = 32768;
  std::wstring out(kLongest, L'\0'), self(kLongest, L'\0');
  DWORD n = ::GetEnvironmentVariableW(L"ORVEX_PROBE_OUT", out.data(), kLongest);
  if (n == 0 || n >= kLongest) return 2;
  out.resize(n);
  DWORD self_size = ::GetModuleFileNameW(nullptr, self.data(), kLongest);
  if (self_size == 0 || self_size >= kLongest) return 3;
  std::string record = utf8(std::wstring_view(self.data(), self_size));
  record.push_back('\0');
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) return 4;
  for (int i = 1; i < argc; ++i) {
    record += utf8(argv[i]);
    record.push_back('\0');
  }
  ::LocalFree(argv);

  std::wstring part = out + L".part";
  HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 5;
  DWORD written = 0;
  bool ok = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
            written == record.size();
  ok = ::CloseHandle(file) && ok;
  if (!ok || !::MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING)) return 6;
  return 0;
}
