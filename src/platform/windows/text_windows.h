// UTF-8 <-> UTF-16 at the edge of the Windows API; everything inside the shell is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace orvex::platform::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Writes one line to standard error as UTF-8 (UTF-16 to a console, so it reads right there).
void write_error_line(std::string_view utf8);

}  // namespace orvex::platform::windows
