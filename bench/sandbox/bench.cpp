// Polling load against a fresh in-process sandbox: simulated clients at the client's own
// cadences, then the same server's no-op handler rate as the base of the ratio.
// Prints figures only; it never passes or fails on time.
//
//   orvex-sandbox-bench [--seconds N] [--levels 100,500,1000] [--workers N]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <queue>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct Poll {
  const char* path;
  int intervalMs;
  bool session;
};

// The client's cadences: identities every 5 s, orders + workspace every 4.5 s (player
// workspace), site content every 30 s.
const Poll kPolls[] = {
    {"/api/auth/identities", 5000, true},
    {"/api/orders", 4500, true},
    {"/api/workspace", 4500, true},
    {"/api/site-content", 30000, false},
};

struct Job {
  Clock::time_point due;
  int client;
  int poll;
  bool operator>(const Job& o) const { return due > o.due; }
};

struct Sample {
  double latencyMs;
  double lagMs;
  bool ok;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

int getStatus(int port, const std::string& path, const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  auto res = client.Get(path.c_str(), headers);
  return res ? res->status : 0;
}

void runLevel(int port, int clients, int seconds, int workers, const std::vector<std::string>& tokens) {
  std::priority_queue<Job, std::vector<Job>, std::greater<>> queue;
  std::mt19937 rng(static_cast<unsigned>(clients));
  auto start = Clock::now() + std::chrono::milliseconds(200);
  auto end = start + std::chrono::seconds(seconds);
  for (int c = 0; c < clients; ++c)
    for (int p = 0; p < static_cast<int>(std::size(kPolls)); ++p) {
      std::uniform_int_distribution<int> phase(0, kPolls[p].intervalMs - 1);
      queue.push({start + std::chrono::milliseconds(phase(rng)), c, p});
    }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Sample> samples;
  samples.reserve(static_cast<size_t>(clients) * seconds * 1);
  bool done = false;

  auto worker = [&] {
    std::vector<Sample> local;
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
        auto next = job.due + std::chrono::milliseconds(kPolls[job.poll].intervalMs);
        if (next < end) queue.push({next, job.client, job.poll});
        if (queue.empty()) {
          done = true;
          cv.notify_all();
        } else {
          cv.notify_one();
        }
      }
      const Poll& poll = kPolls[job.poll];
      httplib::Headers headers;
      if (poll.session) {
        headers.emplace("Authorization", "Bearer " + tokens[static_cast<size_t>(job.client) % tokens.size()]);
        if (std::string(poll.path) != "/api/auth/identities") headers.emplace("X-Orvex-Workspace", "user");
      }
      auto sent = Clock::now();
      int status = getStatus(port, poll.path, headers);
      auto got = Clock::now();
      local.push_back({Ms(got - sent).count(), Ms(sent - job.due).count(), status == 200});
    }
    std::lock_guard lock(mutex);
    samples.insert(samples.end(), local.begin(), local.end());
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  std::vector<double> latency, lag;
  size_t errors = 0;
  for (const auto& s : samples) {
    latency.push_back(s.latencyMs);
    lag.push_back(s.lagMs);
    errors += !s.ok;
  }
  double elapsed = Ms(end - start).count() / 1000.0;
  std::printf("%6d clients: %7zu requests, %7.1f req/s, p50 %6.2f ms, p99 %6.2f ms, max %7.2f ms, "
              "send lag p99 %6.2f ms, errors %zu\n",
              clients, samples.size(), static_cast<double>(samples.size()) / elapsed, percentile(latency, 0.5),
              percentile(latency, 0.99), latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end()),
              percentile(lag, 0.99), errors);
  std::fflush(stdout);
}

double closedLoopRate(int port, const std::string& path, const httplib::Headers& headers, int seconds, int threads) {
  std::atomic<long> count{0}, failures{0};
  auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> ts;
  for (int i = 0; i < threads; ++i)
    ts.emplace_back([&] {
      while (Clock::now() < end) {
        if (getStatus(port, path, headers) == 200) ++count;
        else ++failures;
      }
    });
  for (auto& t : ts) t.join();
  if (failures) std::printf("  (%ld failed requests on %s)\n", failures.load(), path.c_str());
  return static_cast<double>(count.load()) / seconds;
}

}  // namespace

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
  std::vector<std::string> tokens;
  for (int c = 0; c < maxClients; ++c) {
    httplib::Client client("127.0.0.1", port);
    std::string body = c % 2 ? R"({"username":"worker01","role":"user"})" : R"({"username":"player01","role":"user"})";
    auto res = client.Post("/api/dev/login", body, "application/json");
    if (!res || res->status != 200) {
      std::fprintf(stderr, "bench: login failed\n");
      return 1;
    }
    tokens.push_back(nlohmann::json::parse(res->body)["token"]);
  }

  double noop = closedLoopRate(port, "/api/bench/noop", {}, 5, 16);
  double identities =
      closedLoopRate(port, "/api/auth/identities", {{"Authorization", "Bearer " + tokens[0]}}, 5, 16);
  std::printf("no-op handler: %.0f req/s (16 closed-loop clients); identities: %.0f req/s (%.0f%% of no-op)\n",
              noop, identities, 100.0 * identities / noop);

  for (int level : levels) {
    runLevel(port, level, seconds, workers, tokens);
    double offered = 0;
    for (const auto& p : kPolls) offered += level * 1000.0 / p.intervalMs;
    std::printf("        offered %.0f req/s = %.1f%% of the no-op rate\n", offered, 100.0 * offered / noop);
  }
  app.stop();
  return 0;
}
