// Shared pieces of the sandbox benchmarks: the client's polling cadences as a load
// generator, closed-loop rates and percentiles. Figures only; nothing passes or fails on time.
#pragma once
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orvex::bench {

// One authenticated identity: the bearer token and the workspace sent in X-Orvex-Workspace.
struct Session {
  std::string token;
  std::string workspace;  // "user" or "worker"
};

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// One polled route: its interval and whether it needs the session headers.
struct Poll {
  const char* path;
  int intervalMs;
  bool session;
};

// The client's cadences: identities every 5 s, orders + workspace every 4.5 s (player
// workspace), site content every 30 s.
inline const Poll kPolls[] = {
    {"/api/auth/identities", 5000, true},
    {"/api/orders", 4500, true},
    {"/api/workspace", 4500, true},
    {"/api/site-content", 30000, false},
};

// One scheduled request: a client index and an index into the poll table. operator> lets
// std::greater order a priority_queue earliest-due first.
struct Job {
  Clock::time_point due;
  int client;
  int poll;
  bool operator>(const Job& o) const { return due > o.due; }
};

// latencyMs runs from send to answer. lagMs runs from the due time to the actual send and shows
// how far the client threads fell behind.
struct Sample {
  double latencyMs;
  double lagMs;
  bool ok;
};

// Nearest-rank percentile on a sorted copy (v is taken by value), at index round(p·(n−1)). E.g.
// n=10 and p=0.99 give 8.91+0.5, truncated to 9, the largest value. Empty input yields 0.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Asks as a browser does (compressed answers welcome) and reads the whole answer, but does not
// inflate it: that is the work of each worker's own machine, not of the service.
inline int getStatus(int port, const std::string& path, httplib::Headers headers) {
  // A new client per call, so each request opens its own connection.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  // With decompression off, the body read is the bytes as sent.
  client.set_decompress(false);
  // A caller's own Accept-Encoding wins. headers is a copy, so the caller's set stays unchanged.
  if (!headers.count("Accept-Encoding")) headers.emplace("Accept-Encoding", "gzip, deflate, br");
  auto res = client.Get(path.c_str(), headers);
  return res ? res->status : 0;
}

// Polls at the client cadences; each simulated client uses one of `sessions` (token, workspace).
inline void runLevel(int port, int clients, int seconds, int workers, const std::vector<Session>& sessions) {
  std::priority_queue<Job, std::vector<Job>, std::greater<>> queue;
  // Seeding with the client count makes the phases repeatable for a given level.
  std::mt19937 rng(static_cast<unsigned>(clients));
  // The 200 ms head start lets the threads start before the first job comes due.
  auto start = Clock::now() + std::chrono::milliseconds(200);
  auto end = start + std::chrono::seconds(seconds);
  // Each client gets every poll at a random phase within one interval, which spreads the load
  // instead of firing everything at start.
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
        // Sleeps until the earliest job is due or another thread changes the queue; done wakes
        // everyone.
        while (!done && (queue.empty() || queue.top().due > Clock::now())) {
          if (queue.empty()) cv.wait(lock);
          else cv.wait_until(lock, queue.top().due);
        }
        if (done) break;
        job = queue.top();
        queue.pop();
        // The next run is scheduled from the due time, not the send time, so a late send does not
        // shift the cadence. Past end, a poll stops repeating.
        auto next = job.due + std::chrono::milliseconds(kPolls[job.poll].intervalMs);
        if (next < end) queue.push({next, job.client, job.poll});
        // Each pop pushes its successor in the same critical section, so an empty queue means
        // nothing is left to schedule. done then releases every waiter, while requests already
        // taken still complete.
        if (queue.empty()) {
          done = true;
          cv.notify_all();
        } else {
          // Otherwise one waiter wakes to re-check the new head.
          cv.notify_one();
        }
      }
      const Poll& poll = kPolls[job.poll];
      httplib::Headers headers;
      if (poll.session) {
        // Clients map onto sessions round-robin, e.g. client 5 with 2 sessions uses session 1.
        const auto& session = sessions[static_cast<size_t>(job.client) % sessions.size()];
        headers.emplace("Authorization", "Bearer " + session.token);
        // The identities route gets no workspace header.
        if (std::string(poll.path) != "/api/auth/identities") headers.emplace("X-Orvex-Workspace", session.workspace);
      }
      auto sent = Clock::now();
      int status = getStatus(port, poll.path, headers);
      auto got = Clock::now();
      // ok counts status 200 only; getStatus returns 0 when there is no response.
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
  // The rate divides by the scheduled window, not by the time the threads actually took.
  double elapsed = Ms(end - start).count() / 1000.0;
  std::printf("%6d clients: %7zu requests, %7.1f req/s, p50 %6.2f ms, p99 %6.2f ms, max %7.2f ms, "
              "send lag p99 %6.2f ms, errors %zu\n",
              clients, samples.size(), static_cast<double>(samples.size()) / elapsed, percentile(latency, 0.5),
              percentile(latency, 0.99), latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end()),
              percentile(lag, 0.99), errors);
  std::fflush(stdout);
}

// Each thread repeats the GET as soon as the last one returns. The result is the count of 200s
// divided by the nominal seconds.
inline double closedLoopRate(int port, const std::string& path, const httplib::Headers& headers, int seconds, int threads) {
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
  // Failures are reported but left out of the rate.
  if (failures) std::printf("  (%ld failed requests on %s)\n", failures.load(), path.c_str());
  return static_cast<double>(count.load()) / seconds;
}

// Closed-loop POSTs of one body: the rate and the latency percentiles.
inline void closedLoopPost(const char* label, int port, const std::string& path, const std::string& body,
                           const httplib::Headers& headers, int seconds, int threads) {
  std::mutex mutex;
  std::vector<double> latency;
  std::atomic<long> failures{0};
  auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> ts;
  for (int i = 0; i < threads; ++i)
    ts.emplace_back([&] {
      std::vector<double> local;
      while (Clock::now() < end) {
        // A fresh client per request, so every POST pays for its own connection.
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(10, 0);
        auto sent = Clock::now();
        auto res = client.Post(path.c_str(), headers, body, "application/json");
        // Only 200 answers add latency. The printed rate is successes over the nominal seconds.
        if (res && res->status == 200) local.push_back(Ms(Clock::now() - sent).count());
        else ++failures;
      }
      std::lock_guard lock(mutex);
      latency.insert(latency.end(), local.begin(), local.end());
    });
  for (auto& t : ts) t.join();
  std::printf("%s: %.0f req/s (%d closed-loop clients), p50 %.2f ms, p99 %.2f ms, max %.2f ms, failed %ld\n", label,
              static_cast<double>(latency.size()) / seconds, threads, percentile(latency, 0.5), percentile(latency, 0.99),
              latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end()), failures.load());
  std::fflush(stdout);
}

}  // namespace orvex::bench
