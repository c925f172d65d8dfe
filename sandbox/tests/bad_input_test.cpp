// One table of bad input over every registered route: each answer must be a 4xx (or a
// harmless 2xx) with `detail`, never a 5xx, and the service must keep answering.
#include <gtest/gtest.h>

#include "harness.h"

namespace orvex::test {
namespace {

// Builds a concrete path from the route's segments. Every segment starting with '{' gets the same
// value, and literal segments are kept. For example, segments {"api","orders","{id}"} with "1002"
// give "/api/orders/1002". Segments must be non-empty, because front() is read.
std::string fillParams(const http::Route& route, const std::string& value) {
  std::string path;
  for (const auto& seg : route.segments) path += "/" + (seg.front() == '{' ? value : seg);
  return path;
}

// Sent as one body to every JSON route. Each field name is paired with a value of the wrong kind:
// a number where text is expected, text where a boolean is, a negative or huge number. Any handler
// that reads one of these fields therefore meets a type or range it has to refuse.
const Json kWrongTypes = {
    {"username", 1},        {"password", Json::array()}, {"role", Json::object()},  {"phone", true},
    {"challengeId", 1.5},   {"code", 123456},            {"name", Json::object()},  {"requestId", Json::array()},
    {"sections", "x"},      {"runtime", 5},              {"version", 5},            {"kind", 1},
    {"path", 2},            {"method", 3},               {"seconds", "x"},          {"ms", -1},
    {"token", 1},           {"action", Json::array()},   {"contentType", 1},        {"base64", 2},
    {"registerWithPassword", "yes"}, {"verificationPurpose", 9}, {"status", "500"}, {"times", 1e30},
    {"delayMs", -5},        {"acceptanceHours", "24"},   {"allowCancel", "true"},   {"serviceGuidance", 1},
    {"bytesPerSecond", "fast"}};

TEST(BadInputTest, EveryRouteRefusesBadInputWithDetail) {
  Sandbox sandbox;
  // The oversize case is sized from the running app's own limit, so it is always 10 bytes of
  // filler past whatever that limit is.
  const size_t maxBody = sandbox.app().options().maxBodyBytes;
  auto token = sandbox.login("player01", "Player-2026");
  ASSERT_FALSE(token.empty());

  struct BodyCase {
    const char* what;
    std::string body;
    std::string type;
  };
  // Ten thousand opening brackets and no closing ones. The body is both malformed and deeply
  // nested, so the parser must give up without running out of stack.
  std::string deep(10000, '[');
  std::vector<BodyCase> bodies = {
      {"malformed JSON", "{\"username\": ", "application/json"},
      {"array body", "[1,2,3]", "application/json"},
      {"number body", "42", "application/json"},
      {"empty object", "{}", "application/json"},
      {"wrong types", kWrongTypes.dump(), "application/json"},
      {"deep nesting", deep, "application/json"},
      {"not JSON type", "{\"username\":\"player01\"}", "text/plain"},
      {"invalid UTF-8", "{\"username\":\"\xff\xfe\"}", "application/json"},
      {"oversize", "{\"name\":\"" + std::string(maxBody + 10, 'a') + "\"}", "application/json"},
  };
  // Every route is run with each of these parameter values: a plain word, the account id worker01
  // has elsewhere (1002), an encoded path climb, a 300-character value and an encoded NUL.
  std::vector<std::string> paramValues = {"x", "1002", "..%2F..%2Fetc%2Fpasswd", std::string(300, 'k'), "%00"};

  int checked = 0;
  // Counts every check. It stops the test if the connection dropped (status 0), requires a status
  // below 500, and demands `detail` only for 4xx answers, so a 2xx passes without it.
  auto expectRefusal = [&](const Reply& r, const std::string& label) {
    ++checked;
    ASSERT_NE(r.status, 0) << label << ": connection lost";
    EXPECT_LT(r.status, 500) << label << ": " << r.body;
    if (r.status >= 400) EXPECT_TRUE(hasDetail(r)) << label << ": " << r.body;
  };

  // Walks the app's own route table, so a newly registered route is covered without editing this
  // test.
  for (const auto& route : sandbox.app().router().routes()) {
    // Reset wipes the database on purpose; it is tested on its own.
    if (fillParams(route, "x") == "/api/dev/reset") continue;
    for (const auto& value : paramValues) {
      std::string path = fillParams(route, value);
      std::string label = route.method + " " + path.substr(0, 80);
      auto headers = Sandbox::bearer(token, "user");
      // JSON routes get every bad body with that body's stated Content-Type. Other routes get a
      // bad query string with a valid token, then a malformed bearer token with no other headers.
      if (route.body == http::BodyKind::Json) {
        for (const auto& b : bodies) {
          // A fresh copy per case, so each body is sent with only its own Content-Type.
          auto h = headers;
          h.emplace("Content-Type", b.type);
          expectRefusal(sandbox.send(route.method, path, b.body, h), label + " [" + b.what + "]");
        }
      } else {
        // Logging out would end the session the rest of the table uses.
        if (path != "/api/auth/logout")
          expectRefusal(sandbox.send(route.method, path + "?phone=abc&seconds=x&%zz=1", {}, headers), label);
        expectRefusal(sandbox.send(route.method, path, {}, {{"Authorization", "Bearer \x01garbage"}}), label);
      }
    }
  }

  // Unknown paths must answer 404 and known paths with a wrong method 405, both with `detail`. A
  // known route followed by an extra segment still counts as unknown.
  struct Case {
    const char* method;
    const char* path;
    int status;
  } unknown[] = {{"GET", "/api/nope", 404},        {"GET", "/", 404},
                 {"DELETE", "/api/auth/login", 405}, {"PUT", "/api/health", 405},
                 {"GET", "/api/auth/login/extra", 404}, {"POST", "/updates/windows/latest.json", 405}};
  for (const auto& c : unknown) {
    auto r = sandbox.send(c.method, c.path);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_TRUE(hasDetail(r)) << c.path;
  }
  // A method that no route uses must still be refused as a client error, not a server error.
  auto strangeMethod = sandbox.send("BREW", "/api/health");
  EXPECT_GE(strangeMethod.status, 400);
  EXPECT_LT(strangeMethod.status, 500);

  // Guards against the loop quietly running only a handful of cases, for example if the route
  // table came back nearly empty.
  EXPECT_GT(checked, 100);
  // Still alive and still the same data.
  EXPECT_EQ(sandbox.get("/api/health").status, 200);
  // The token from the start still works, so no case crashed the service or ended the session.
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(token)).status, 200);
}

// Changes site content and the clock offset, then resets. The old session must be gone (401), the
// seeded brand name and a zero offset must be back, and the seeded login must work again.
TEST(BadInputTest, ResetRestoresTheSeededState) {
  Sandbox sandbox;
  auto token = sandbox.login("player01", "Player-2026");
  sandbox.put("/api/dev/site-content", {{"sections", {{"brand", {{"name", "改过的"}}}}}});
  sandbox.post("/api/dev/clock/advance", {{"seconds", 60}});
  ASSERT_EQ(sandbox.send("POST", "/api/dev/reset").status, 200);
  EXPECT_EQ(sandbox.get("/api/auth/identities", Sandbox::bearer(token)).status, 401);
  EXPECT_EQ(sandbox.get("/api/site-content").json["sections"]["brand"]["name"], "澜岳电竞");
  EXPECT_EQ(sandbox.get("/api/dev/clock").json["offsetMs"], 0);
  EXPECT_FALSE(sandbox.login("player01", "Player-2026").empty());
}

}  // namespace
}  // namespace orvex::test
