// Polling load against a fresh in-process sandbox: simulated clients at the client's own
// cadences, then the same server's no-op handler rate as the base of the ratio.
// Prints figures only; it never passes or fails on time.
//
//   orvex-sandbox-bench [--seconds N] [--levels 100,500,1000] [--workers N]
//
// Also prints the closed-loop rate and latency of the quote as the seeded player asks it.
#include <sstream>

#include "app/app.h"
#include "load.h"

using namespace orvex::bench;

int main(int argc, char** argv) {
  int seconds = 20, workers = 64;
  std::vector<int> levels = {100, 500, 1000};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--workers") workers = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--levels") {
      levels.clear();
      std::stringstream ss(argv[i + 1]);
      for (std::string part; std::getline(ss, part, ',');) levels.push_back(std::atoi(part.c_str()));
    }
  }

  orvex::Options options;
  options.port = 0;
  options.db = ":memory:";
  options.seed = true;
  options.sandbox = true;
  orvex::App app(options);
  app.router().get("/api/bench/noop", [](orvex::http::Request&) { return orvex::http::Response::json({}); });
  std::string error;
  if (!app.start(error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  int port = app.port();
  std::printf("sandbox on 127.0.0.1:%d (in-process, :memory:, %d server threads); %d client workers, "
              "one connection per request, %d s per level\n",
              port, options.threads, workers, seconds);
  std::printf("polled: identities 5 s; orders and workspace 4.5 s (player workspace); site-content 30 s\n");

  // One session per simulated client (two seeded accounts in turn, both in the player workspace),
  // through the control login (no password hashing).
  int maxClients = *std::max_element(levels.begin(), levels.end());
  std::vector<Session> tokens;
  for (int c = 0; c < maxClients; ++c) {
    httplib::Client client("127.0.0.1", port);
    std::string body = c % 2 ? R"({"username":"worker01","role":"user"})" : R"({"username":"player01","role":"user"})";
    auto res = client.Post("/api/dev/login", body, "application/json");
    if (!res || res->status != 200) {
      std::fprintf(stderr, "bench: login failed\n");
      return 1;
    }
    tokens.push_back({nlohmann::json::parse(res->body)["token"], "user"});
  }

  double noop = closedLoopRate(port, "/api/bench/noop", {}, 5, 16);
  double identities =
      closedLoopRate(port, "/api/auth/identities", {{"Authorization", "Bearer " + tokens[0].token}}, 5, 16);
  std::printf("no-op handler: %.0f req/s (16 closed-loop clients); identities: %.0f req/s (%.0f%% of no-op)\n",
              noop, identities, 100.0 * identities / noop);

  // The composer's live quote (every input change and every 15 s), a read that must not pay for
  // the timers of other accounts.
  const std::string quoteBody =
      R"({"serviceId":"practice-aim","packageName":"单人陪练","desired":"平台推荐 · 更快接单","urgent":false,)"
      R"("quantity":1,"requiredWorkers":1,"coupon":false,"couponId":""})";
  httplib::Headers quoteHeaders = {{"Authorization", "Bearer " + tokens[0].token}, {"X-Orvex-Workspace", "user"}};
  closedLoopPost("quote", port, "/api/catalog/quote", quoteBody, quoteHeaders, 5, 16);

  for (int level : levels) {
    runLevel(port, level, seconds, workers, tokens);
    double offered = 0;
    for (const auto& p : kPolls) offered += level * 1000.0 / p.intervalMs;
    std::printf("        offered %.0f req/s = %.1f%% of the no-op rate\n", offered, 100.0 * offered / noop);
  }
  app.stop();
  return 0;
}
