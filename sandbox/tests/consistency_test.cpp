// What a poller sees while other requests change the data: a reset is all or nothing, and
// an answer built from several queries comes from one snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "harness.h"

namespace orvex::test {
namespace {

// Every test here runs against the in-memory database (one connection) and a file (a pool
// of connections in WAL mode), the two ways the sandbox is run.
class ConsistencyTest : public ::testing::TestWithParam<bool> {
 protected:
  static Options optionsFor(bool file) {
    Options o = sandboxOptions();
    if (file) {
      auto path = std::filesystem::temp_directory_path() /
                  ("orvex-consistency-" + std::to_string(::getpid()) + ".db");
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
      o.db = path.string();
    }
    return o;
  }
  ~ConsistencyTest() override {
    if (GetParam())
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(options.db + suffix);
  }
  Options options = optionsFor(GetParam());
  Sandbox sandbox{options};
};

TEST_P(ConsistencyTest, PollersNeverSeeAResetHalfDone) {
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  std::vector<std::string> problems;
  std::mutex problemsMutex;
  auto note = [&](std::string what) {
    std::lock_guard lock(problemsMutex);
    if (problems.size() < 5) problems.push_back(std::move(what));
  };
  std::vector<std::thread> pollers;
  for (int i = 0; i < 3; ++i)
    pollers.emplace_back([&] {
      while (!done) {
        auto accounts = sandbox.get("/api/dev/accounts");
        if (accounts.status != 200 || !accounts.json.is_array() || accounts.json.size() != 4)
          note("accounts: " + std::to_string(accounts.status) + " " + accounts.body.substr(0, 200));
        auto site = sandbox.get("/api/site-content");
        if (site.status != 200) note("site content: " + std::to_string(site.status) + " " + site.body.substr(0, 200));
        ++polls;
      }
    });
  for (int i = 0; i < 3; ++i) {
    auto reset = sandbox.send("POST", "/api/dev/reset");
    EXPECT_EQ(reset.status, 200) << reset.body;
  }
  done = true;
  for (auto& t : pollers) t.join();
  EXPECT_GT(polls.load(), 0);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The reset data is complete and usable.
  EXPECT_FALSE(sandbox.login("player01", "Player-2026").empty());
}

// A writer keeps numbering a record and, in the same transaction, a notice; the workspace
// answer reads records and notices in two queries and must agree with itself.
TEST_P(ConsistencyTest, AnAnswerOfSeveralQueriesComesFromOneSnapshot) {
  auto& app = sandbox.app();
  const store::AccountId player(1001);
  {
    // Enough records that reading them takes a while, so writes land between the queries.
    auto tx = app.database().begin();
    for (int i = 0; i < 3000; ++i)
      app.market().workspace().putRecord(tx.connection(), player, "user", "bulk-" + std::to_string(i), Json{{"i", i}});
    tx.commit();
  }
  auto token = sandbox.login("player01", "Player-2026");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int n = 1; !done; ++n) {
      auto tx = app.database().begin();
      app.market().workspace().putRecord(tx.connection(), player, "user", "probe", Json{{"n", n}});
      workspace::Notice notice;
      notice.id = "probe";
      notice.accountId = player;
      notice.position = "站内通知";
      notice.title = "probe " + std::to_string(n);
      notice.body = "";
      notice.createdMs = app.clock().nowMs();
      app.market().workspace().putNotice(tx.connection(), notice);
      tx.commit();
      // Leaves the single in-memory connection free for the reader now and then.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int mismatches = 0;
  std::string example;
  for (int i = 0; i < 40; ++i) {
    auto r = sandbox.get("/api/workspace", Sandbox::bearer(token, "user"));
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) break;
    int recorded = r.json["records"].contains("probe") ? r.json["records"]["probe"]["n"].get<int>() : 0;
    int listed = 0;
    for (const auto& n : r.json["notices"])
      if (n["id"] == "probe") listed = std::stoi(n["title"].get<std::string>().substr(6));
    if (recorded != listed) {
      ++mismatches;
      example = "record " + std::to_string(recorded) + ", notice " + std::to_string(listed);
    }
  }
  done = true;
  writer.join();
  EXPECT_EQ(mismatches, 0) << example;
}

INSTANTIATE_TEST_SUITE_P(Databases, ConsistencyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

}  // namespace
}  // namespace orvex::test
