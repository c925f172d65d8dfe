/*
 * Test harness built around Sandbox, which owns an App started with sandbox options on a loopback
 * port. Each request opens a fresh httplib client to that port and turns the answer into a Reply
 * holding status, body, headers and JSON parsed without throwing. Free helpers check the
 * error-body shape, base64-encode with libsodium and read ledger balances straight from the
 * database.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "ledger/ledger.h"

namespace orvex::test {

// Header names are compared case-insensitively; the first match wins and an absent header gives an
// empty string.
std::string Reply::header(const std::string& name) const {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return {};
}

Options sandboxOptions() {
  Options o;
  o.port = 0;
  o.db = ":memory:";
  o.seed = true;
  o.sandbox = true;
  o.threads = 8;
  o.maxBodyBytes = 256 * 1024;
  return o;
}

// prepare runs before start, so routes added there are already live. A start failure throws, so no
// test runs against a dead server.
Sandbox::Sandbox(Options options, const std::function<void(App&)>& prepare) {
  app_ = std::make_unique<App>(std::move(options));
  if (prepare) prepare(*app_);
  std::string error;
  if (!app_->start(error)) throw std::runtime_error("sandbox did not start: " + error);
}

Sandbox::~Sandbox() { app_->stop(); }

Reply Sandbox::send(const std::string& method, const std::string& path, const std::string& body,
                    httplib::Headers headers) {
  // A new client per request; a reply slower than 20 seconds counts as no answer.
  httplib::Client client("127.0.0.1", port());
  client.set_read_timeout(20, 0);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = std::move(headers);
  req.body = body;
  // Only non-empty bodies get the JSON content type, and only when the caller has not set one.
  if (!body.empty() && !req.has_header("Content-Type")) req.set_header("Content-Type", "application/json");
  auto result = client.send(req);
  Reply reply;
  // With no answer, the reply keeps status 0 and empty fields.
  if (!result) return reply;
  reply.status = result->status;
  reply.body = result->body;
  reply.headers = result->headers;
  // Parsing with exceptions off turns a non-JSON body into a discarded value instead of throwing.
  reply.json = Json::parse(result->body, nullptr, false);
  return reply;
}

Reply Sandbox::post(const std::string& path, const Json& body, httplib::Headers headers) {
  return send("POST", path, body.dump(), std::move(headers));
}

Reply Sandbox::put(const std::string& path, const Json& body, httplib::Headers headers) {
  return send("PUT", path, body.dump(), std::move(headers));
}

std::string Sandbox::login(const std::string& username, const std::string& password) {
  auto r = post("/api/auth/login", {{"username", username}, {"password", password}, {"role", "user"}});
  EXPECT_EQ(r.status, 200) << r.body;
  // On failure the test is marked failed but still gets an empty token back.
  if (r.status != 200 || !r.json.contains("token")) return {};
  return r.json["token"].get<std::string>();
}

httplib::Headers Sandbox::bearer(const std::string& token, const std::string& workspace) {
  httplib::Headers h{{"Authorization", "Bearer " + token}};
  // An empty workspace leaves the header out entirely, which differs from sending an empty value.
  if (!workspace.empty()) h.emplace("X-Orvex-Workspace", workspace);
  return h;
}

bool hasDetail(const Reply& reply) {
  if (!reply.json.is_object() || !reply.json.contains("detail")) return false;
  const auto& d = reply.json["detail"];
  if (d.is_string()) return !d.get<std::string>().empty();
  if (d.is_array()) {
    // An empty list has nothing for the client to show, so it does not count as a detail.
    if (d.empty()) return false;
    for (const auto& e : d)
      if (!e.is_object() || !e.contains("msg") || !e["msg"].is_string() || e["msg"].get<std::string>().empty())
        return false;
    return true;
  }
  return d.is_object() && d.contains("message") && d["message"].is_string() &&
         !d["message"].get<std::string>().empty();
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::int64_t balance(Sandbox& s, std::string_view kind, const std::string& owner) {
  // Reads use a leased pooled connection outside any transaction.
  auto conn = s.app().database().lease();
  return ledger::balance(*conn, kind, owner);
}

}  // namespace orvex::test
