// The worker's order list (`GET /api/orders` in the worker workspace: the crew's own orders
// plus the open pool) under the polling of many workers at the client's cadence, against a
// pool of open orders. Prints the list's p50/p95/p99 alone and under load. Figures only.
//
//   orvex-sandbox-pool-bench [--orders N] [--workers N] [--seconds N (0: no polling load)] [--threads N]
//                            [--takes N (orders taken from the pool per second meanwhile)]
#include <sys/resource.h>

#include <sstream>

#include "accounts.h"

using namespace orvex::bench;
using Json = nlohmann::json;

namespace {

// A channel payment the provider confirms at once.
bool payByChannel(Http& http, const Session& who, Json body) {
  // The caller's body supplies kind, amount and requestId; the channel here is always alipay.
  body["channel"] = "alipay";
  auto attempt = http.post("/api/channels/payments", body, who);
  // A missing response or any status of 300 or more counts as failure before the id is parsed.
  if (!attempt || attempt->status >= 300) return false;
  auto id = Json::parse(attempt->body)["id"].get<std::string>();
  // The dev route confirms the attempt, and success needs a response below 300.
  auto paid = http.client.Post("/api/dev/payments/" + id + "/pay");
  return paid && paid->status < 300;
}

// Prints p50, p95, p99 and max of one series; empty input prints zeros.
void printPercentiles(const char* label, std::vector<double> v, size_t errors) {
  std::printf("  %-34s %6zu requests, p50 %7.2f ms, p95 %7.2f ms, p99 %7.2f ms, max %7.2f ms, errors %zu\n", label,
              v.size(), percentile(v, 0.5), percentile(v, 0.95), percentile(v, 0.99),
              v.empty() ? 0 : *std::max_element(v.begin(), v.end()), errors);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // --seconds may be 0, which skips the polling phase; --takes 0 turns taking off.
  int orders = 200, workers = 500, seconds = 20, threads = 64, takes = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--orders") orders = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--workers") workers = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--seconds") seconds = std::max(0, std::atoi(argv[i + 1]));
    else if (flag == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--takes") takes = std::max(0, std::atoi(argv[i + 1]));
  }
  orvex::Options options;
  options.port = 0;
  options.db = ":memory:";
  options.seed = true;
  options.sandbox = true;
  orvex::App app(options);
  std::string error;
  if (!app.start(error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  int port = app.port();
  // One client with a 60 s read timeout serves all the setup requests below.
  Http http(port, 60);

  // The pool: paid public orders from a few players, every fifth one for two workers.
  std::vector<Session> players;
  // Ten players, each with a 100,000,000-cent balance, place all the orders in turn.
  for (int p = 0; p < 10; ++p) {
    auto id = makeAccount(app, "pool-p" + std::to_string(p), "大厅玩家" + std::to_string(p), false);
    players.push_back({session(app, id, "user"), "user"});
    if (!payByChannel(http, players.back(), {{"kind", "recharge"}, {"amountCents", 100'000'000},
                                             {"requestId", "pool-recharge-" + std::to_string(p)}})) {
      std::fprintf(stderr, "bench: recharge failed\n");
      return 1;
    }
  }
  // Order n goes to player n mod 10. Orders with n mod 5 == 4 (n = 4, 9, 14 …) need two workers,
  // one order in five.
  for (int n = 0; n < orders; ++n) {
    const Session& who = players[static_cast<size_t>(n) % players.size()];
    int required = n % 5 == 4 ? 2 : 1;
    std::string tag = "pool-o" + std::to_string(n);
    Json create = {{"serviceId", "practice-aim"}, {"packageName", "单人陪练"}, {"nick", "大厅" + std::to_string(n)},
                   {"gameUid", "UID" + std::to_string(n)}, {"server", "PC端 · QQ区"}, {"quantity", 1},
                   {"requiredWorkers", required}, {"urgent", false}, {"coupon", false},
                   {"desired", "平台推荐 · 更快接单"}, {"when", "立即开始 · 支付后匹配"}, {"note", ""}};
    // The price as the composer asks it.
    auto quote = http.post("/api/catalog/quote", create, who);
    if (!quote || quote->status != 200) {
      std::fprintf(stderr, "bench: quote failed\n");
      return 1;
    }
    // The quote is in cents and expectedAmount in whole units, e.g. 4500 cents gives 45.0.
    create["expectedAmount"] = Json::parse(quote->body)["amountCents"].get<std::int64_t>() / 100.0;
    create["requestId"] = tag + "-create";
    auto made = http.post("/api/orders", create, who);
    if (!made || made->status != 201) {
      std::fprintf(stderr, "bench: create failed: %d %s\n", made ? made->status : 0, made ? made->body.c_str() : "");
      return 1;
    }
    auto order = Json::parse(made->body);
    // expectedCents is rebuilt from the created order's amount, rounded to the nearest cent, so a
    // value like 44.999999 still becomes 4500.
    Json pay = {{"requestId", tag + "-pay"}, {"channel", "wallet"}, {"expectedCents", std::llround(order["amount"].get<double>() * 100)}};
    auto paid = http.post("/api/orders/" + order["id"].get<std::string>() + "/actions/payment", pay, who);
    if (!paid || paid->status != 200) {
      std::fprintf(stderr, "bench: payment failed: %d %s\n", paid ? paid->status : 0, paid ? paid->body.c_str() : "");
      return 1;
    }
  }

  // The workers: real-name passed and the deposit paid, so every taking condition is checked.
  std::vector<Session> sessions;
  // Each worker gets an account with a profile written to the store, a session in the worker
  // workspace and a deposit confirmed through the dev route.
  for (int w = 0; w < workers; ++w) {
    auto id = makeAccount(app, "pool-w" + std::to_string(w), "大厅打手" + std::to_string(w), true);
    sessions.push_back({session(app, id, "worker"), "worker"});
    if (!payByChannel(http, sessions.back(), {{"kind", "deposit"}, {"expectedCents", 20000},
                                              {"requestId", "pool-deposit-" + std::to_string(w)}})) {
      std::fprintf(stderr, "bench: deposit failed\n");
      return 1;
    }
  }
  // sessions[0] always exists, since --workers is at least 1.
  httplib::Headers first = {{"Authorization", "Bearer " + sessions[0].token}, {"X-Orvex-Workspace", "worker"}};
  auto sample = http.client.Get("/api/orders", first);
  // The list length counts top-level JSON elements; it is 0 when the request failed.
  size_t listed = sample && sample->status == 200 ? Json::parse(sample->body).size() : 0;
  httplib::Client raw("127.0.0.1", port);
  // A second client with decompression off measures the bytes as sent. The printed encoding is the
  // Content-Encoding header, or identity when it is absent.
  raw.set_decompress(false);
  auto asBrowser = first;
  asBrowser.emplace("Accept-Encoding", "gzip, deflate, br");
  auto zipped = raw.Get("/api/orders", asBrowser);
  std::printf("sandbox on 127.0.0.1:%d (in-process, :memory:, %d server threads); %d open orders (every fifth for two), "
              "%d qualified workers; a worker's list holds %zu orders, %zu bytes (%zu bytes as sent to a browser, %s)\n",
              port, options.threads, orders, workers, listed, sample ? sample->body.size() : 0,
              zipped ? zipped->body.size() : 0,
              zipped && zipped->has_header("Content-Encoding") ? zipped->get_header_value("Content-Encoding").c_str() : "identity");

  // Alone: one worker asking again and again.
  {
    std::vector<double> v;
    size_t errors = 0;
    // The single-client phase runs between 1 and 5 s: 0 seconds still gives 1 s, and 20 gives 5 s.
    auto end = Clock::now() + std::chrono::seconds(std::clamp(seconds, 1, 5));
    // The counter is read before and after the requests, and the difference is printed beside the
    // timings.
    auto generation = app.database().generation();
    while (Clock::now() < end) {
      auto sent = Clock::now();
      // Errors are counted, and their latency still joins v.
      errors += getStatus(port, "/api/orders", first) != 200;
      v.push_back(Ms(Clock::now() - sent).count());
    }
    printPercentiles("worker list, one client:", v, errors);
    std::printf("  store generations during those requests: %llu\n",
                static_cast<unsigned long long>(app.database().generation() - generation));
  }
  // The process's own CPU time per list request, which the load of a shared machine does not
  // inflate the way it inflates wall time.
  {
    // User plus system CPU of the whole process in ms, which covers both server and client because
    // they share the process.
    auto cpuMs = [] {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      // E.g. 1 s of user time and 200000 µs of system time give 1000 + 200 = 1200 ms.
      return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    const int n = 20;
    double before = cpuMs();
    // n sequential requests; their statuses are ignored here.
    for (int i = 0; i < n; ++i) getStatus(port, "/api/orders", first);
    std::printf("  worker list, CPU time per request (server and client, %d requests): %.1f ms\n", n, (cpuMs() - before) / n);
    std::fflush(stdout);
  }

  // With seconds 0 the run ends after the single-client figures.
  if (seconds == 0) {  // the list alone
    app.stop();
    return 0;
  }
  // Under load: every worker polls its list and the workspace every 4.5 s and its identities
  // every 5 s (the worker workspace's cadences), each at its own phase.
  const Poll polls[] = {{"/api/orders", 4500, true}, {"/api/workspace", 4500, true}, {"/api/auth/identities", 5000, true}};
  std::priority_queue<Job, std::vector<Job>, std::greater<>> queue;
  // The fixed seed 7 makes the phases repeat from run to run.
  std::mt19937 rng(7);
  auto start = Clock::now() + std::chrono::milliseconds(200);
  auto end = start + std::chrono::seconds(seconds);
  for (int c = 0; c < workers; ++c)
    for (int p = 0; p < 3; ++p) {
      std::uniform_int_distribution<int> phase(0, polls[p].intervalMs - 1);
      queue.push({start + std::chrono::milliseconds(phase(rng)), c, p});
    }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::vector<std::vector<double>> latency(3), lag(3);
  std::vector<size_t> errors(3);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<std::vector<double>> mine(3), myLag(3);
      std::vector<size_t> myErrors(3);
      for (;;) {
        Job job;
        {
          std::unique_lock lock(mutex);
          while (!done && (queue.empty() || queue.top().due > Clock::now())) {
            if (queue.empty()) cv.wait(lock);
            else cv.wait_until(lock, queue.top().due);
          }
          if (done) break;
          job = queue.top();
          queue.pop();
          auto next = job.due + std::chrono::milliseconds(polls[job.poll].intervalMs);
          if (next < end) queue.push({next, job.client, job.poll});
          // As in runLevel, each pop pushes its successor under the same lock, so an empty queue
          // means no work remains, and all waiters are released.
          if (queue.empty()) done = true, cv.notify_all();
          else cv.notify_one();
        }
        // Each client maps by index to its own worker session; workers equals sessions.size().
        const auto& s = sessions[static_cast<size_t>(job.client)];
        httplib::Headers headers = {{"Authorization", "Bearer " + s.token}};
        // Every route except identities (index 2) carries the worker workspace header.
        if (job.poll != 2) headers.emplace("X-Orvex-Workspace", "worker");
        auto sent = Clock::now();
        int status = getStatus(port, polls[job.poll].path, headers);
        auto got = Clock::now();
        // Samples are split by poll index, so each route gets its own percentiles.
        mine[static_cast<size_t>(job.poll)].push_back(Ms(got - sent).count());
        myLag[static_cast<size_t>(job.poll)].push_back(Ms(sent - job.due).count());
        myErrors[static_cast<size_t>(job.poll)] += status != 200;
      }
      std::lock_guard lock(mutex);
      for (size_t p = 0; p < 3; ++p) {
        latency[p].insert(latency[p].end(), mine[p].begin(), mine[p].end());
        lag[p].insert(lag[p].end(), myLag[p].begin(), myLag[p].end());
        errors[p] += myErrors[p];
      }
    });
  // Meanwhile, workers take one-seat orders from the pool: every take is a commit, after which
  // every worker's list is made again.
  std::vector<double> taken;
  size_t takeErrors = 0;
  std::thread taker;
  // Taking needs the sample list, because only its orders are candidates.
  if (takes > 0 && sample && sample->status == 200) {
    std::vector<std::string> open;
    for (const auto& o : Json::parse(sample->body))
      if (o.value("requiredWorkers", 1) == 1 && o.value("canAcceptOrder", false)) open.push_back(o["id"]);
    // open is captured by copy. The thread writes taken and takeErrors, which are read only after
    // the join.
    taker = std::thread([&, open] {
      Http client(port, 30);
      auto due = start;
      // Takes are spaced 1000/takes ms apart from start, e.g. takes = 4 gives 250 ms, and above
      // 1000 the gap is 0 ms. The loop stops when the candidates run out or the polling window
      // ends.
      for (size_t n = 0; n < open.size() && due < end; ++n, due += std::chrono::milliseconds(1000 / takes)) {
        std::this_thread::sleep_until(due);
        // Takers rotate through the worker sessions: take n goes to worker n mod workers.
        const Session& who = sessions[n % sessions.size()];
        auto sent = Clock::now();
        auto res = client.post("/api/orders/" + open[n] + "/actions/accept", {{"requestId", "pool-take-" + std::to_string(n)}}, who);
        taken.push_back(Ms(Clock::now() - sent).count());
        // A take fails on no response or on any status other than 200.
        takeErrors += !res || res->status != 200;
      }
    });
  }
  // The taker is joined after the pollers, so its figures are complete before printing.
  for (auto& t : pool) t.join();
  if (taker.joinable()) taker.join();
  std::printf("%d workers polling for %d s (%d client threads, one connection per request), %d orders taken a second:\n",
              workers, seconds, threads, takes);
  printPercentiles("worker list (/api/orders):", latency[0], errors[0]);
  printPercentiles("workspace (/api/workspace):", latency[1], errors[1]);
  printPercentiles("identities (/api/auth/identities):", latency[2], errors[2]);
  if (takes > 0) printPercentiles("taking an order (accept):", taken, takeErrors);
  std::vector<double> allLag;
  for (auto& l : lag) allLag.insert(allLag.end(), l.begin(), l.end());
  // The lag percentile pools all three routes.
  std::printf("  send lag p99 %.2f ms (how late the client threads sent against the schedule)\n", percentile(allLag, 0.99));
  app.stop();
  return 0;
}
