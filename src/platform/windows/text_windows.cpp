/*
 * Converts between UTF-8 and UTF-16 with two Win32 calls each: the first measures the output size,
 * the second fills a buffer of exactly that size. write_error_line chooses between console output
 * and raw bytes, depending on where standard error goes.
 */
#include "platform/windows/text_windows.h"

#include <windows.h>

namespace orvex::platform::windows {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The explicit length means no terminator is counted. A failed conversion (n of zero) gives an
  // empty result.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  // The same two-pass scheme in the other direction: measure, allocate, then convert.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// GetConsoleMode succeeds only for a console. A console gets UTF-16 ending in "\r\n"; a pipe or a
// file gets the UTF-8 bytes ending in "\n".
void write_error_line(std::string_view utf8) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(err, &mode)) {
    auto wide = widen(utf8) + L"\r\n";
    DWORD written = 0;
    ::WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string line(utf8);
  line += '\n';
  DWORD written = 0;
  ::WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace orvex::platform::windows
