// Login-name rules shared by registration and the credentials change.
#pragma once
#include <string_view>

namespace orvex::auth {

bool validUsername(std::string_view username);  // 3–40 of letters, digits, _ . @ -
bool allDigits(std::string_view text);

}  // namespace orvex::auth
