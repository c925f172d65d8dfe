/*
 * Checks parse_outside_json against a table of texts: nesting exactly kMaxJsonDepth deep must
 * parse, one more level anywhere in the value must come back discarded, and whatever parses must
 * equal what plain nlohmann::json::parse builds.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/json.h"

namespace orvex::text {
namespace {

// arrays(3) is "[[[]]]". Its innermost array sits at callback depth 2, so arrays(kMaxJsonDepth)
// stays just under the refusal and arrays(kMaxJsonDepth + 1) reaches it.
std::string arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// objects(2) is {"a":{"a":1}}, the object counterpart of arrays.
std::string objects(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += R"({"a":)";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

TEST(OutsideJson, NestingUpToTheLimitParsesAndPastItIsRefused) {
  struct Case {
    std::string name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"arrays at the limit", arrays(kMaxJsonDepth), true},
      {"arrays one past the limit", arrays(kMaxJsonDepth + 1), false},
      {"objects at the limit", objects(kMaxJsonDepth), true},
      {"objects one past the limit", objects(kMaxJsonDepth + 1), false},
      {"mixed, past the limit inside a member", R"({"ok":[1,2],"deep":)" + arrays(kMaxJsonDepth) + "}", false},
      {"a deep value after a valid one", "[" + objects(3) + "," + arrays(kMaxJsonDepth) + "]", false},
      {"flat", R"({"version":"1.0.0","list":[1,2,3]})", true},
      {"not JSON", "{\"a\":", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = parse_outside_json(c.text);
    EXPECT_EQ(!value.is_discarded(), c.parses);
    if (c.parses) EXPECT_EQ(value, nlohmann::json::parse(c.text)) << "nothing is dropped from what parses";
  }
}

}  // namespace
}  // namespace orvex::text
