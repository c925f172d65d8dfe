// Editing a content-security policy text directive by directive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::assets {

class Policy {
 public:
  explicit Policy(std::string_view text);
  bool has(std::string_view directive) const;
  // Appends a source to an existing directive; does nothing when the directive is absent.
  void append(std::string_view directive, std::string_view source);
  std::string text() const;

 private:
  std::vector<std::vector<std::string>> directives_;  // name followed by its sources
};

}  // namespace orvex::assets
