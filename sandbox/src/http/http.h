// The HTTP layer's front door: request and answer values, the error shapes, input checks,
// the router. It knows nothing of any business area.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvex::http {

using Json = nlohmann::json;

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> params;                 // from the route pattern
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  Json json;  // the parsed body for routes that take JSON (always an object there)

  // Transport facts, used by fault injection to drop the connection.
  std::string remoteAddr;
  int remotePort = -1;
  int localPort = -1;
  bool tls = false;

  std::string header(std::string_view name) const;  // "" when absent
  bool hasHeader(std::string_view name) const;
  std::optional<std::string> queryValue(std::string_view name) const;
  std::string param(std::string_view name) const;
  // The token of "Authorization: Bearer <token>", or "" when there is none.
  std::string bearerToken() const;
};

struct Response {
  int status = 200;
  std::string body;
  // Instead of `body`: a text kept elsewhere (an answer shared by many requests), sent as it is.
  std::shared_ptr<const std::string> shared;
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  int bytesPerSecond = 0;  // > 0: the body goes out at this pace (a slow network)

  static Response json(const Json& value, int status = 200);
  static Response bytes(std::string data, std::string contentType);
};

// Error bodies: `detail` as a text, as an object with `message`/`code`/`orderId`, or (for
// invalid input) as a list of objects with `msg`.
Response fail(int status, std::string_view message);
Response failWithCode(int status, std::string_view message, std::string_view code, std::string_view orderId = {});

struct FieldError {
  std::string field;
  std::string msg;
  std::string type;  // "missing", "type", "value"
};
Response invalid(const std::vector<FieldError>& errors);

// A value or the answer that refuses it. Handlers pass failures up as values, never as throws.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Response failure) : v_(std::move(failure)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }
  Response& failure() { return std::get<1>(v_); }

 private:
  std::variant<T, Response> v_;
};

// Reads fields of a JSON object body and collects every problem at once.
struct TextRule {
  std::string_view label;  // Chinese field name used in messages
  size_t minChars = 1;
  size_t maxChars = 256;
  bool trim = true;
};

class Fields {
 public:
  explicit Fields(const Json& body) : body_(body) {}
  std::string text(std::string_view name, const TextRule& rule);
  std::optional<std::string> optionalText(std::string_view name, const TextRule& rule);
  bool boolean(std::string_view name, bool fallback);
  std::optional<std::int64_t> optionalInteger(std::string_view name, std::string_view label, std::int64_t min,
                                              std::int64_t max);
  const Json* object(std::string_view name, std::string_view label);  // optional
  void require(bool condition, std::string_view name, std::string_view message);
  bool ok() const { return errors_.empty(); }
  Response failure() const { return invalid(errors_); }

 private:
  const Json& body_;
  std::vector<FieldError> errors_;
};

size_t utf8Length(std::string_view text);
std::string trimSpaces(std::string_view text);

// ---- routing ---------------------------------------------------------------

enum class BodyKind { None, Json };

using Handler = std::function<Response(Request&)>;
// Runs before every handler; an answer stops the request there (426 checks and the like).
using Guard = std::function<std::optional<Response>(const Request&)>;

struct Route {
  std::string method;
  std::vector<std::string> segments;  // "{name}" marks a parameter
  BodyKind body;
  Handler handler;
};

class Router {
 public:
  void add(std::string method, std::string_view pattern, BodyKind body, Handler handler);
  void get(std::string_view pattern, Handler h) { add("GET", pattern, BodyKind::None, std::move(h)); }
  void post(std::string_view pattern, Handler h) { add("POST", pattern, BodyKind::Json, std::move(h)); }
  // POST without a body (logout, mark-read): a body, if any, is ignored.
  void postEmpty(std::string_view pattern, Handler h) { add("POST", pattern, BodyKind::None, std::move(h)); }
  void put(std::string_view pattern, Handler h) { add("PUT", pattern, BodyKind::Json, std::move(h)); }
  void del(std::string_view pattern, Handler h) { add("DELETE", pattern, BodyKind::None, std::move(h)); }
  void addGuard(Guard guard) { guards_.push_back(std::move(guard)); }

  struct Match {
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
    bool pathKnown = false;  // some route has this path under another method
  };
  Match match(std::string_view method, std::string_view path) const;
  const std::vector<Guard>& guards() const { return guards_; }
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
  std::vector<Guard> guards_;
};

}  // namespace orvex::http
