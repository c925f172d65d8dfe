/*
 * Implements the Fields reader. Each accessor looks a name up in the JSON body and returns the
 * value or a fallback. On a problem it appends a FieldError instead of stopping, so a handler can
 * read every field, check ok() once and answer with failure(). Missing and null are treated alike:
 * optional readers return nothing silently, while text() records a "missing" error. Text length is
 * counted in UTF-8 code points after optional trimming, so a rule's limits are in characters, not
 * bytes.
 */
#include "http/http.h"

namespace orvex::http {

// Counts every byte that is not a continuation byte (10xxxxxx), so the three bytes of one Chinese
// character count once.
size_t utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string trimSpaces(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Only ASCII space, tab, CR and LF are stripped; a text of only spaces yields an empty string
  // because b meets e.
  size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

namespace {
// Picks the wording by the rule's shape: an exact length when min equals max, a plain upper limit
// when min is at most 1, otherwise a range.
std::string lengthMessage(const TextRule& rule) {
  if (rule.minChars == rule.maxChars)
    return std::string(rule.label) + "需为" + std::to_string(rule.minChars) + "个字符";
  if (rule.minChars <= 1) return std::string(rule.label) + "不能超过" + std::to_string(rule.maxChars) + "个字符";
  return std::string(rule.label) + "长度需为" + std::to_string(rule.minChars) + "–" + std::to_string(rule.maxChars) +
         "个字符";
}
}  // namespace

std::optional<std::string> Fields::optionalText(std::string_view name, const TextRule& rule) {
  auto it = body_.find(name);
  // A null value counts as absent, so clients may send null for fields they leave out.
  if (it == body_.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    errors_.push_back({std::string(name), std::string(rule.label) + "格式不正确", "type"});
    return std::nullopt;
  }
  std::string value = rule.trim ? trimSpaces(it->get<std::string>()) : it->get<std::string>();
  size_t len = utf8Length(value);
  // The trimmed value is checked, so with the default rule (1 to 256) a value of only spaces fails
  // with the fill-in message rather than a length message.
  if (len < rule.minChars || len > rule.maxChars) {
    errors_.push_back({std::string(name),
                       value.empty() ? "请填写" + std::string(rule.label) : lengthMessage(rule), "value"});
    return std::nullopt;
  }
  return value;
}

std::string Fields::text(std::string_view name, const TextRule& rule) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) {
    errors_.push_back({std::string(name), "请填写" + std::string(rule.label), "missing"});
    return {};
  }
  // Presence is checked here so a missing field gets type "missing". Everything else is delegated,
  // and any error there is already recorded, so the empty string returned is only a placeholder.
  return optionalText(name, rule).value_or(std::string());
}

bool Fields::boolean(std::string_view name, bool fallback) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) {
    errors_.push_back({std::string(name), std::string(name) + " 须为布尔值", "type"});
    return fallback;
  }
  return it->get<bool>();
}

std::optional<std::int64_t> Fields::optionalInteger(std::string_view name, std::string_view label, std::int64_t min,
                                                    std::int64_t max) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) {
    errors_.push_back({std::string(name), std::string(label) + "须为整数", "type"});
    return std::nullopt;
  }
  // Unsigned values above the signed range also land here.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    errors_.push_back({std::string(name), std::string(label) + "超出范围", "value"});
    return std::nullopt;
  }
  // Here the value fits in int64, so the read is exact; with min 0 and max 100, a sent -5 fails
  // below while 2^63 already failed above.
  auto v = it->get<std::int64_t>();
  if (v < min || v > max) {
    errors_.push_back({std::string(name), std::string(label) + "超出范围", "value"});
    return std::nullopt;
  }
  return v;
}

const Json* Fields::object(std::string_view name, std::string_view label) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) return nullptr;
  if (!it->is_object()) {
    errors_.push_back({std::string(name), std::string(label) + "格式不正确", "type"});
    return nullptr;
  }
  // Points into the caller's body, which Fields holds by reference, so it is valid only while that
  // Json lives.
  return &*it;
}

// For cross-field rules the accessors cannot express; the error is always recorded with type
// "value".
void Fields::require(bool condition, std::string_view name, std::string_view message) {
  if (!condition) errors_.push_back({std::string(name), std::string(message), "value"});
}

}  // namespace orvex::http
