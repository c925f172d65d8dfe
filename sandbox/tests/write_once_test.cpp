// `requestId`: at most once per account, the first answer replayed, a different body refused,
// concurrent duplicates applied once, and the faults that make clients retry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "harness.h"

namespace orvex::test {
namespace {

// Migration 1 of the probe family creates the table that both the handler's count and rows() read.
const store::Migration kProbeTable[] = {
    {1, "CREATE TABLE probe_writes (account_id INTEGER NOT NULL, amount INTEGER NOT NULL) STRICT;"}};

// A write family as later areas add them: one row per applied write.
void addWriteProbe(App& app) {
  // The table is migrated before the route is registered, so it exists for the first request.
  app.database().migrate("probe", kProbeTable);
  // The handler captures app by reference, so the Sandbox that owns it must outlive every request.
  app.router().post("/api/test/writes", [&app](http::Request& r) {
    auto session = app.auth().authenticateWorkspace(r);
    if (!session.ok()) return session.failure();
    // A handler that reads before it writes keeps its connection across the write; another
    // one is slow between its session check and its write and holds nothing meanwhile.
    std::optional<store::Lease> reading;
    // With this header the lease sits in the optional until the handler returns, so this request
    // keeps a connection through the write-once call below. The deadlock test depends on that.
    if (r.hasHeader("x-test-read-first")) {
      reading.emplace(app.database().lease());
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (r.hasHeader("x-test-pause")) std::this_thread::sleep_for(std::chrono::milliseconds(80));
    // The account id is passed with the request, so requestIds are scoped per account, as
    // RequestIdsBelongToOneAccount checks. The lambda runs against a store::Transaction.
    return app.writeOnce().run(r, session->account.id, [&](store::Transaction& tx) {
      // A missing amount counts as 0. FaultRulesCountDownAndCanBeCleared sends only a requestId
      // and relies on this.
      auto amount = r.json.value("amount", 0);
      tx.prepare("INSERT INTO probe_writes (account_id, amount) VALUES (?, ?)")
          .bind(1, session->account.id)
          .bind(2, amount)
          .run();
      // The row above must vanish with a refusal.
      if (amount < 0) return http::fail(400, "金额不正确");
      // Slow enough that concurrent duplicates overlap.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // The count runs inside the same transaction and covers only this account, so it includes
      // the row just inserted. An account's first write answers applied 1.
      auto st = tx.prepare("SELECT COUNT(*) FROM probe_writes WHERE account_id = ?");
      st.bind(1, session->account.id);
      st.step();
      return http::Response::json({{"applied", st.integer(0)}, {"amount", amount}});
    });
  });
}

// gtest builds a new fixture for each test, so every test starts with a fresh sandbox that has the
// probe installed, plus a session for the first account.
class WriteOnceTest : public ::testing::Test {
 protected:
  Sandbox sandbox{sandboxOptions(), addWriteProbe};
  // Members initialise in declaration order, so the login runs after the sandbox member exists.
  std::string token = sandbox.login("player01", "Player-2026");

  // The request is posted as `as` when that is given, otherwise as the fixture's session, always
  // with a "user" bearer.
  Reply write(const Json& body, const std::string& as = {}) {
    return sandbox.post("/api/test/writes", body, Sandbox::bearer(as.empty() ? token : as, "user"));
  }
  // This counts rows of every account, unlike the handler's applied, which counts one account.
  std::int64_t rows() {
    auto conn = sandbox.app().database().lease();
    auto st = conn->prepare("SELECT COUNT(*) FROM probe_writes");
    st.step();
    return st.integer(0);
  }
};

TEST_F(WriteOnceTest, SameIdSameBodyReplaysTheFirstAnswer) {
  auto first = write({{"requestId", "a1"}, {"amount", 5}});
  ASSERT_EQ(first.status, 200) << first.body;
  auto second = write({{"amount", 5}, {"requestId", "a1"}});  // key order does not matter
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, first.body);
  // A replay carries this header set to "1". A fresh run leaves it empty, as later tests check.
  EXPECT_EQ(second.header("X-Orvex-Replayed"), "1");
  EXPECT_EQ(rows(), 1);
  // A new requestId is a new write, so this account now has two rows.
  EXPECT_EQ(write({{"requestId", "a2"}, {"amount", 5}}).json["applied"], 2);
}

TEST_F(WriteOnceTest, SameIdOtherBodyIs409) {
  write({{"requestId", "b1"}, {"amount", 5}});
  // The id is the same but the amount changes from 5 to 6. The request is refused with a detail
  // text and no second row.
  auto r = write({{"requestId", "b1"}, {"amount", 6}});
  EXPECT_EQ(r.status, 409);
  EXPECT_TRUE(r.json["detail"].is_string());
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteOnceTest, RequestIdsBelongToOneAccount) {
  // Reusing c1 under this second account runs the write afresh.
  auto other = sandbox.login("worker01", "Worker-2026");
  write({{"requestId", "c1"}, {"amount", 5}});
  auto r = write({{"requestId", "c1"}, {"amount", 5}}, other);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.header("X-Orvex-Replayed").empty());
  EXPECT_EQ(r.json["applied"], 1);  // counted for the other account
  EXPECT_EQ(rows(), 2);
}

TEST_F(WriteOnceTest, RefusalsAreStoredWithoutTheirEffects) {
  // The handler inserts and then refuses. Zero rows afterwards shows the insert was rolled back,
  // and the second call gets the stored 400 back as a replay.
  auto first = write({{"requestId", "d1"}, {"amount", -1}});
  EXPECT_EQ(first.status, 400);
  EXPECT_EQ(rows(), 0);
  auto again = write({{"requestId", "d1"}, {"amount", -1}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.header("X-Orvex-Replayed"), "1");
}

TEST_F(WriteOnceTest, MissingOrMalformedRequestIdIs422) {
  // There are five cases: absent (a null Json leaves the key out), a number, empty text, 65
  // characters, and text with a space.
  for (const Json& id : {Json(), Json(42), Json(""), Json(std::string(65, 'a')), Json("has space")}) {
    Json body = {{"amount", 1}};
    if (!id.is_null()) body["requestId"] = id;
    auto r = write(body);
    EXPECT_EQ(r.status, 422) << id;
    EXPECT_TRUE(hasDetail(r));
  }
  // None of the malformed cases reached the insert.
  EXPECT_EQ(rows(), 0);
}

// Eight threads send the same requestId at once. The handler's 30 ms sleep makes their runs
// overlap.
TEST_F(WriteOnceTest, ConcurrentDuplicatesApplyOnce) {
  std::vector<Reply> replies(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < replies.size(); ++i)
    threads.emplace_back([&, i] { replies[i] = write({{"requestId", "e1"}, {"amount", 7}}); });
  for (auto& t : threads) t.join();
  for (const auto& r : replies) {
    EXPECT_EQ(r.status, 200);
    // Every reply carries applied 1, whether it came from the run or from a replay.
    EXPECT_EQ(r.json["applied"], 1);
  }
  EXPECT_EQ(rows(), 1);
}

// Two copies of one write: the first reaches the write while the second, which read first,
// holds the only connection; the second then reaches the write of the same requestId.
TEST_F(WriteOnceTest, ARetryMeetingAHandlerThatHoldsTheConnectionDoesNotDeadlock) {
  // This request starts first and pauses 80 ms after its session check while holding no
  // connection. It reaches the write-once call at about 80 ms.
  auto plain = std::async(std::launch::async, [&] {
    auto headers = Sandbox::bearer(token, "user");
    headers.emplace("X-Test-Pause", "1");
    return sandbox.post("/api/test/writes", {{"requestId", "d1"}, {"amount", 4}}, headers);
  });
  // This gives plain a head start, so it is already pausing when holding takes its lease.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // This one leases at about 20 ms, sleeps 150 ms, and reaches the write of d1 at about 170 ms
  // while still holding the connection. By then plain has already started the same write.
  auto holding = std::async(std::launch::async, [&] {
    auto headers = Sandbox::bearer(token, "user");
    headers.emplace("X-Test-Read-First", "1");
    return sandbox.post("/api/test/writes", {{"requestId", "d1"}, {"amount", 4}}, headers);
  });
  // Plain gets up to 15 s, then holding gets 1 s more. Either one not being ready is treated as a
  // deadlock.
  if (plain.wait_for(std::chrono::seconds(15)) != std::future_status::ready ||
      holding.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    // The server's threads cannot be freed from a deadlock; end here rather than hang.
    std::fprintf(stderr, "write-once deadlocked on a duplicate requestId\n");
    // _Exit skips destructors. The futures from std::async would otherwise block in their
    // destructors, waiting for threads that never finish.
    std::_Exit(1);
  }
  // Both replies must succeed and report one applied row, whichever of them ran the write.
  auto a = holding.get(), b = plain.get();
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(a.json["applied"], 1);
  EXPECT_EQ(b.json["applied"], 1);
  EXPECT_EQ(rows(), 1);
}

// stored() counts the request_ids table across every account.
TEST_F(WriteOnceTest, StoredAnswersArePrunedOnlyAfterThirtyDays) {
  auto stored = [&] {
    auto conn = sandbox.app().database().lease();
    auto st = conn->prepare("SELECT COUNT(*) FROM request_ids");
    st.step();
    return st.integer(0);
  };
  auto advanceDays = [&](int days) {
    // The dev clock moves forward in whole days. For example, 29 days is 2,505,600 seconds.
    ASSERT_EQ(sandbox.post("/api/dev/clock/advance", {{"seconds", days * 24 * 3600}}).status, 200);
  };
  ASSERT_EQ(write({{"requestId", "p1"}, {"amount", 1}}).status, 200);
  advanceDays(29);
  token = sandbox.login("player01", "Player-2026");  // the first session has expired
  ASSERT_EQ(write({{"requestId", "p2"}, {"amount", 1}}).status, 200);
  EXPECT_EQ(stored(), 2);
  // At 29 days old, p1 is still replayed.
  EXPECT_EQ(write({{"requestId", "p1"}, {"amount", 1}}).header("X-Orvex-Replayed"), "1");
  // The clock is now 31 days past p1 and 2 days past p2.
  advanceDays(2);
  // The count is taken after this further write. By the time p3 is answered, p1 (over thirty days
  // old) must be gone while p2 and p3 remain.
  ASSERT_EQ(write({{"requestId", "p3"}, {"amount", 1}}).status, 200);
  EXPECT_EQ(stored(), 2);  // p1 is gone, p2 and p3 stay
  EXPECT_EQ(write({{"requestId", "p2"}, {"amount", 1}}).header("X-Orvex-Replayed"), "1");
}

TEST_F(WriteOnceTest, ErrorAfterCommitThenRetryGetsTheStoredAnswer) {
  // The rule gives a method, a path glob and a kind, and creation answers 201. The single * here
  // still covers /api/test/writes.
  auto fault = sandbox.post("/api/dev/faults", {{"method", "POST"}, {"path", "/api/test/*"}, {"kind", "error-after"}});
  ASSERT_EQ(fault.status, 201) << fault.body;
  auto lost = write({{"requestId", "f1"}, {"amount", 3}});
  // error-after: the client sees a 500 with a detail even though the write committed.
  EXPECT_EQ(lost.status, 500);
  EXPECT_TRUE(hasDetail(lost));
  EXPECT_EQ(rows(), 1);  // committed all the same
  auto retry = write({{"requestId", "f1"}, {"amount", 3}});
  EXPECT_EQ(retry.status, 200);
  // applied 1, with rows still at 1, shows the retry got the stored answer rather than a second
  // run.
  EXPECT_EQ(retry.json["applied"], 1);
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteOnceTest, ErrorBeforeCommitAppliesNothing) {
  // This rule has no method and an explicit status. It answers 503 before the handler runs, so
  // nothing is written.
  sandbox.post("/api/dev/faults", {{"path", "/api/test/writes"}, {"kind", "error-before"}, {"status", 503}});
  EXPECT_EQ(write({{"requestId", "g1"}, {"amount", 3}}).status, 503);
  EXPECT_EQ(rows(), 0);
  auto retry = write({{"requestId", "g1"}, {"amount", 3}});
  EXPECT_EQ(retry.status, 200);
  // Nothing was stored for g1, so the retry runs for real and has no replay header.
  EXPECT_TRUE(retry.header("X-Orvex-Replayed").empty());
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteOnceTest, DroppedConnectionAfterCommit) {
  // drop-after closes the connection after the commit. Status 0 means no HTTP answer arrived.
  sandbox.post("/api/dev/faults", {{"path", "/api/test/**"}, {"kind", "drop-after"}});
  auto lost = write({{"requestId", "h1"}, {"amount", 3}});
  EXPECT_EQ(lost.status, 0) << "expected a lost connection, got " << lost.body;
  EXPECT_EQ(rows(), 1);
  auto retry = write({{"requestId", "h1"}, {"amount", 3}});
  EXPECT_EQ(retry.status, 200);
  EXPECT_EQ(retry.header("X-Orvex-Replayed"), "1");
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriteOnceTest, FaultRulesCountDownAndCanBeCleared) {
  // With times 2 the rule fails the next two matching requests and lets the third through. The
  // first two stored nothing for i1, so the third request runs.
  sandbox.post("/api/dev/faults", {{"path", "/api/test/writes"}, {"kind", "error-before"}, {"times", 2}});
  EXPECT_EQ(write({{"requestId", "i1"}}).status, 500);
  EXPECT_EQ(write({{"requestId", "i1"}}).status, 500);
  EXPECT_EQ(write({{"requestId", "i1"}}).status, 200);
  sandbox.post("/api/dev/faults", {{"path", "/api/test/writes"}, {"kind", "error-before"}, {"times", -1}});
  EXPECT_EQ(write({{"requestId", "i2"}}).status, 500);
  auto listed = sandbox.get("/api/dev/faults");
  // The spent first rule stays listed, so the list has two entries, and the second one records a
  // single hit.
  ASSERT_EQ(listed.json.size(), 2u);
  EXPECT_EQ(listed.json[1]["hits"], 1);
  // DELETE on the collection removes the rules, so i2 then succeeds.
  sandbox.send("DELETE", "/api/dev/faults");
  EXPECT_EQ(write({{"requestId", "i2"}}).status, 200);
  // Faults never touch the control endpoints themselves.
  sandbox.post("/api/dev/faults", {{"path", "/**"}, {"kind", "error-before"}, {"times", -1}});
  EXPECT_EQ(sandbox.get("/api/dev/faults").status, 200);
  EXPECT_EQ(sandbox.get("/api/health").status, 500);
}

}  // namespace
}  // namespace orvex::test
