/*
 * Implements the Request accessors, the Response constructors and the shared error bodies. Header
 * lookups ignore case and return the first match; query lookups compare names exactly. Every error
 * helper goes through Response::json, so all failures carry the JSON content type and a "detail"
 * key: a text, an object, or a list.
 */
#include <algorithm>
#include <cctype>

#include "http/http.h"

namespace orvex::http {
namespace {
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Returns the first of repeated headers; an empty header and an absent one both give "", which is
// why hasHeader is separate.
std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalsNoCase(k, name)) return v;
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalsNoCase(k, name)) return true;
  return false;
}

std::optional<std::string> Request::queryValue(std::string_view name) const {
  for (const auto& [k, v] : query)
    if (k == name) return v;
  return std::nullopt;
}

std::string Request::param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

// The scheme is matched without case but needs one space after it; "Bearer " with nothing after
// yields "" because more than seven characters are required, and trailing spaces alone trim to "".
std::string Request::bearerToken() const {
  std::string value = header("authorization");
  if (value.size() <= 7 || !equalsNoCase(std::string_view(value).substr(0, 7), "bearer ")) return {};
  std::string token = trimSpaces(std::string_view(value).substr(7));
  return token;
}

Response Response::json(const Json& value, int status) {
  Response r;
  r.status = status;
  // Compact output; the replace handler substitutes invalid UTF-8 instead of throwing, so a bad
  // stored string does not turn an answer into an exception.
  r.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

Response Response::bytes(std::string data, std::string contentType) {
  Response r;
  r.body = std::move(data);
  r.contentType = std::move(contentType);
  return r;
}

Response fail(int status, std::string_view message) {
  return Response::json({{"detail", std::string(message)}}, status);
}

Response failWithCode(int status, std::string_view message, std::string_view code, std::string_view orderId) {
  Json detail = {{"message", std::string(message)}, {"code", std::string(code)}};
  if (!orderId.empty()) detail["orderId"] = std::string(orderId);
  return Response::json({{"detail", detail}}, status);
}

Response invalid(const std::vector<FieldError>& errors) {
  Json list = Json::array();
  // Each error becomes {loc: ["body", field], msg, type}, always with status 422.
  for (const auto& e : errors) list.push_back({{"loc", {"body", e.field}}, {"msg", e.msg}, {"type", e.type}});
  return Response::json({{"detail", list}}, 422);
}

}  // namespace orvex::http
