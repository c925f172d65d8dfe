// A real sandbox on a free loopback port with an in-memory database, and a small client.
#pragma once
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"

namespace orvex::test {

using Json = nlohmann::json;

struct Reply {
  int status = 0;  // 0: no answer (connection lost)
  std::string body;
  Json json;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
};

Options sandboxOptions();

class Sandbox {
 public:
  // `prepare` runs before the listeners start (tests add probe routes there).
  explicit Sandbox(Options options = sandboxOptions(), const std::function<void(App&)>& prepare = {});
  ~Sandbox();

  App& app() { return *app_; }
  int port() const { return app_->port(); }

  Reply send(const std::string& method, const std::string& path, const std::string& body = {},
             httplib::Headers headers = {});
  Reply get(const std::string& path, httplib::Headers headers = {}) { return send("GET", path, {}, std::move(headers)); }
  Reply post(const std::string& path, const Json& body, httplib::Headers headers = {});
  Reply put(const std::string& path, const Json& body, httplib::Headers headers = {});

  // Signs in with a password; fails the test when it does not work.
  std::string login(const std::string& username, const std::string& password);
  static httplib::Headers bearer(const std::string& token, const std::string& workspace = {});

 private:
  std::unique_ptr<App> app_;
};

// True when the error body has the shape the client reads: `detail` as a non-empty text, a
// list of objects with `msg`, or an object with `message`.
bool hasDetail(const Reply& reply);

// Standard base64, as a data URL carries bytes.
std::string base64(const std::string& bytes);

// A ledger balance read straight from the store.
std::int64_t balance(Sandbox& s, std::string_view kind, const std::string& owner);

}  // namespace orvex::test
