// Whole order lifecycles by concurrent player–worker pairs (create, pay, take, start,
// complete, accept), on top of the polling load of many clients; then one clock advance that
// settles every accepted order, and the ledger check. Prints p50/p99 per write and
// lifecycles per second next to the same server's no-op rate. Figures only.
//
//   orvex-sandbox-lifecycle-bench [--seconds N] [--pairs N] [--pollers N] [--db PATH] [--poll-as seeded|pairs]
//                                 [--think-ms N]
//
// --poll-as seeded (default) polls as the seeded player and worker, whose lists stay small;
// pairs polls as the pairs themselves, whose order lists grow with every lifecycle.
// --think-ms: a pause before each write, as a person takes between clicks (0: closed loop).
#include <sstream>

#include "accounts.h"

using namespace orvex::bench;
using Json = nlohmann::json;

namespace {

// Step names in request order. They label the latency rows, end each requestId and appear in
// failure messages. kStepCount must equal the array length, since the loops index both by it.
const char* const kSteps[] = {"create", "pay", "accept", "start", "completion", "acceptance"};
constexpr int kStepCount = 6;

// The player creates, pays and accepts; the worker takes, starts and completes, each with its own
// session.
struct Pair {
  Session player, worker;
};

// The single file sent with the completion step, as a data URI.
const char* kPng = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

}  // namespace

int main(int argc, char** argv) {
  // pollThreads is fixed at 64. Flags are read in pairs, so a trailing flag without a value is
  // ignored, and unknown flags are skipped.
  int seconds = 20, pairs = 50, pollers = 500, pollThreads = 64;
  std::string db = ":memory:";
  std::string pollAs = "seeded";
  int thinkMs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--pairs") pairs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--pollers") pollers = std::max(0, std::atoi(argv[i + 1]));
    else if (flag == "--db") db = argv[i + 1];
    else if (flag == "--poll-as") pollAs = argv[i + 1];
    else if (flag == "--think-ms") thinkMs = std::max(0, std::atoi(argv[i + 1]));
  }
  // Port 0 lets the server choose a port; the real one is read after start().
  orvex::Options options;
  options.port = 0;
  options.db = db;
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

  // The pairs: a player with a balance, a worker with real-name and a paid deposit.
  std::vector<Pair> crew;
  std::vector<Session> sessions;
  // Setup per pair: two accounts written straight to the store, sessions in their own workspaces,
  // then a worker deposit and a player recharge by channel, each confirmed through the dev pay
  // route.
  for (int p = 0; p < pairs; ++p) {
    auto playerId = makeAccount(app, "bench-p" + std::to_string(p), "压测玩家" + std::to_string(p), false);
    auto workerId = makeAccount(app, "bench-w" + std::to_string(p), "压测打手" + std::to_string(p), true);
    Pair pair{{session(app, playerId, "user"), "user"}, {session(app, workerId, "worker"), "worker"}};
    Http http(port, 30);
    // The 100,000,000-cent recharge covers about 22,222 lifecycles at the 4500 cents each one
    // pays.
    for (auto [kind, who, extra] : {std::tuple{"deposit", &pair.worker, Json{{"expectedCents", 20000}}},
                                    std::tuple{"recharge", &pair.player, Json{{"amountCents", 100'000'000}}}}) {
      Json body = extra;
      body["kind"] = kind;
      body["channel"] = "alipay";
      // requestId is unique per kind and pair, e.g. "bench-deposit3" for pair 3.
      body["requestId"] = std::string("bench-") + kind + std::to_string(p);
      auto attempt = http.post("/api/channels/payments", body, *who);
      auto id = Json::parse(attempt->body)["id"].get<std::string>();
      http.client.Post("/api/dev/payments/" + id + "/pay");
    }
    crew.push_back(pair);
    if (pollAs == "pairs") {
      sessions.push_back(pair.player);
      sessions.push_back(pair.worker);
    }
  }
  // With the default, every poller shares the two sessions opened here on the seeded accounts, one
  // per workspace.
  if (pollAs != "pairs") {
    sessions.push_back({session(app, "1001", "user"), "user"});
    sessions.push_back({session(app, "1002", "worker"), "worker"});
  }

  // The no-op rate is measured before polling starts, with as many closed-loop clients as pairs,
  // so the later ratio compares against a server without that load.
  double noop = closedLoopRate(port, "/api/bench/noop", {}, 5, pairs);
  std::printf("sandbox on 127.0.0.1:%d (in-process, db %s, %d server threads); %d pairs (think %d ms); %d pollers as %s\n",
              port, db.c_str(), options.threads, pairs, thinkMs, pollers, pollAs == "pairs" ? "the pairs" : "the seeded player and worker");
  std::printf("no-op handler: %.0f req/s (%d closed-loop clients)\n", noop, pairs);

  // The polling load runs beside the lifecycles for the whole measured time.
  std::thread polling;
  // The polling shares the measured window but sets its own start 200 ms later inside runLevel,
  // and prints its own line.
  if (pollers > 0) polling = std::thread([&] { runLevel(port, pollers, seconds, pollThreads, sessions); });

  std::mutex mutex;
  std::vector<std::vector<double>> latency(kStepCount);
  std::atomic<long> lifecycles{0}, failures{0};
  // Each pair thread stops starting lifecycles at this deadline but finishes the one in flight, so
  // the run can last past seconds.
  auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int p = 0; p < pairs; ++p)
    threads.emplace_back([&, p] {
      Http http(port, 30);
      const Pair& pair = crew[static_cast<size_t>(p)];
      std::vector<std::vector<double>> local(kStepCount);
      long n = 0;
      while (Clock::now() < end) {
        // tag joins pair and lifecycle number, e.g. "3-17", so each requestId such as "b3-17-pay"
        // is distinct across all threads and lifecycles.
        std::string tag = std::to_string(p) + "-" + std::to_string(n++);
        std::string orderId;
        bool ok = true;
        // A failed step ends the lifecycle: ok turns false, the later steps are skipped and the
        // order stays where it stopped.
        for (int s = 0; s < kStepCount && ok; ++s) {
          Json body = {{"requestId", "b" + tag + "-" + kSteps[s]}, {"files", Json::array()}};
          // Steps 1 to 5 build on the id from step 0. On step 0 orderId is still empty and the
          // path is replaced.
          std::string path = "/api/orders/" + orderId + "/actions/";
          const Session* who = &pair.player;
          switch (s) {
            case 0:
              body.update({{"serviceId", "practice-aim"}, {"packageName", "单人陪练"}, {"nick", "压测"}, {"server", "PC端 · QQ区"},
                           {"quantity", 1}, {"requiredWorkers", 1}, {"expectedAmount", 45}});
              path = "/api/orders";
              break;
            // 4500 cents matches the expectedAmount of 45 sent at creation.
            case 1: body.update({{"channel", "wallet"}, {"expectedCents", 4500}}); path += "payment"; break;
            case 2: who = &pair.worker; path += "accept"; break;
            case 3: who = &pair.worker; path += "start"; break;
            case 4:
              who = &pair.worker;
              body.update({{"结单说明", "完成"}, {"files", {{{"name", "r.png"}, {"data", kPng}}}}});
              path += "completion";
              break;
            default: path += "acceptance";
          }
          // The think pause comes before the timer starts, so it never counts as latency.
          if (thinkMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(thinkMs));
          auto sent = Clock::now();
          auto res = http.post(path, body, *who);
          // Latency is recorded for failed steps too, so the per-step percentiles include
          // failures.
          local[static_cast<size_t>(s)].push_back(Ms(Clock::now() - sent).count());
          ok = res && (res->status == 200 || res->status == 201);
          // Only the create response is parsed, for the id that every later step uses.
          if (ok && s == 0) orderId = Json::parse(res->body)["id"];
          if (!ok) {
            ++failures;
            std::fprintf(stderr, "step %s failed: %d %s\n", kSteps[s], res ? res->status : 0, res ? res->body.c_str() : "");
          }
        }
        if (ok) ++lifecycles;
      }
      // Each thread merges its samples once, at the end and under the lock, so the request loop
      // takes no lock.
      std::lock_guard lock(mutex);
      for (int s = 0; s < kStepCount; ++s)
        latency[static_cast<size_t>(s)].insert(latency[static_cast<size_t>(s)].end(), local[static_cast<size_t>(s)].begin(),
                                               local[static_cast<size_t>(s)].end());
    });
  for (auto& t : threads) t.join();
  if (polling.joinable()) polling.join();

  std::vector<double> all;
  for (int s = 0; s < kStepCount; ++s) {
    const auto& v = latency[static_cast<size_t>(s)];
    all.insert(all.end(), v.begin(), v.end());
    std::printf("  %-10s %7zu writes, p50 %6.2f ms, p99 %6.2f ms\n", kSteps[s], v.size(), percentile(v, 0.5),
                percentile(v, 0.99));
  }
  // rate divides by the nominal seconds. Each lifecycle counts six writes in the writes/s figure,
  // e.g. 10 lifecycles/s gives 60 writes/s.
  double rate = static_cast<double>(lifecycles.load()) / seconds;
  std::printf("all writes: p50 %.2f ms, p99 %.2f ms; %ld lifecycles in %d s = %.1f/s by %d pairs "
              "(%.0f writes/s = %.1f%% of the no-op rate); %ld failed\n",
              percentile(all, 0.5), percentile(all, 0.99), lifecycles.load(), seconds, rate, pairs, rate * kStepCount,
              100.0 * rate * kStepCount / noop, failures.load());

  // Settlement: 72 hours later every accepted order's income matures in one sweep.
  Http http(port, 30);
  auto sent = Clock::now();
  // 259200 s is 72 h. The status and the time of this one request are reported.
  auto advanced = http.client.Post("/api/dev/clock/advance", R"({"seconds":259200})", "application/json");
  double settleMs = Ms(Clock::now() - sent).count();
  auto check = http.client.Get("/api/dev/ledger/check");
  // A missing response leaves a null verdict, whose value("ok", false) is false.
  auto verdict = check ? Json::parse(check->body) : Json();
  std::printf("clock advance 72 h: %d in %.0f ms (settles %ld orders); ledger check: %s\n", advanced ? advanced->status : 0,
              settleMs, lifecycles.load(), verdict.value("ok", false) ? "green" : verdict.dump().c_str());
  app.stop();
  // Unlike the timings, the ledger check decides the exit code: 2 unless it reports ok.
  return verdict.value("ok", false) ? 0 : 2;
}
