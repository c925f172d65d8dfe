// Parsing JSON that comes from outside the program (a server, the page, a file on disk).
// Copying, printing and comparing a parsed value recurse once per level of nesting, so a
// deeply nested text is refused here, like any malformed one, before anything walks it.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvex::text {

// Far more than any message, manifest or record of ours uses.
inline constexpr int kMaxJsonDepth = 64;

// The value, or a discarded one (is_discarded()) for text that is not JSON or is nested more than
// `max_depth` arrays and objects deep. Never throws a parse error.
inline nlohmann::json parse_outside_json(std::string_view text, int max_depth = kMaxJsonDepth) {
  bool too_deep = false;
  nlohmann::json::parser_callback_t refuse_deep = [&too_deep, max_depth](int depth, nlohmann::json::parse_event_t event,
                                                                         nlohmann::json&) {
    // `depth` counts the containers around this one; the top-level value has depth 0.
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= max_depth) {
      too_deep = true;
      return false;  // the rest of this value is skipped, not built
    }
    return true;
  };
  auto value = nlohmann::json::parse(text.begin(), text.end(), refuse_deep, /*allow_exceptions=*/false);
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

}  // namespace orvex::text
