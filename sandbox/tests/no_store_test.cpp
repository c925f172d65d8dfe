// Every answer carries Cache-Control: no-store, including the ones made outside the routes:
// the refused origin, the library's own refusals and a handler that throws something odd.
#include <gtest/gtest.h>

#include "harness.h"

namespace orvex::test {
namespace {

void addThrowingProbe(App& app) {
  // Not a std::exception, so it passes the pipeline and reaches the library's handler.
  app.router().get("/api/test/throws", [](http::Request&) -> http::Response { throw 42; });
}

TEST(NoStoreTest, EveryKindOfAnswerForbidsCaching) {
  Sandbox sandbox(sandboxOptions(), addThrowingProbe);
  const size_t maxBody = sandbox.app().options().maxBodyBytes;
  struct Case {
    const char* what;
    Reply reply;
    int status;
  };
  std::vector<Case> cases = {
      {"routed answer", sandbox.get("/api/health"), 200},
      {"foreign origin", sandbox.get("/api/health", {{"Origin", "https://evil.example"}}), 403},
      {"body over the limit (library)",
       sandbox.send("POST", "/api/auth/login", std::string(maxBody + 10, 'a'), {{"Content-Type", "application/json"}}),
       413},
      {"throwing handler (library)", sandbox.get("/api/test/throws"), 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body;
    EXPECT_EQ(c.reply.header("Cache-Control"), "no-store") << c.what;
    if (c.status >= 400) EXPECT_TRUE(hasDetail(c.reply)) << c.what << ": " << c.reply.body;
  }
}

}  // namespace
}  // namespace orvex::test
