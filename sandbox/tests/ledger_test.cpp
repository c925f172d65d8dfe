// The ledger's rules hold in the database itself, and the check names the first broken one.
#include <gtest/gtest.h>

#include "ledger/ledger.h"
#include "store/store.h"

namespace orvex::test {
namespace {

using namespace orvex::ledger;
using Json = nlohmann::json;

// Each test gets a fresh in-memory database, because gtest builds a new fixture per test and the
// member below opens ":memory:" anew each time.
class LedgerTest : public ::testing::Test {
 protected:
  std::unique_ptr<store::Database> db = store::Database::open(":memory:");
  // The tables and triggers that the raw SQL below runs into come from migrate, so it must run
  // before any helper is used.
  void SetUp() override { migrate(*db); }

  // Runs ledger::post inside its own transaction and commits whatever the outcome is, so a refused
  // posting is tested against committed state and leaves nothing half-written.
  PostResult post(Posting p) {
    auto tx = db->begin();
    auto r = ledger::post(tx.connection(), p, 1000);
    tx.commit();
    return r;
  }
  // Leases a connection outside any transaction and returns the check's JSON, whose "ok" and
  // "broken" fields the tests read.
  Json verify(std::vector<OrderMoney> orders = {}) {
    auto conn = db->lease();
    return ledger::check(*conn, orders);
  }
  // Reads one account's stored balance in cents, looked up by account kind and owner.
  std::int64_t bal(std::string_view kind, const std::string& owner) {
    auto conn = db->lease();
    return ledger::balance(*conn, kind, owner);
  }
  // Runs raw SQL with no transaction around it, so the corruption tests can change the database
  // beneath the ledger's code.
  void sql(const std::string& text) {
    auto conn = db->lease();
    conn->execScript(text);
  }
};

// The first posting moves 4500 from alipay clearing into O1's hold, and every case after it runs
// against that state.
TEST_F(LedgerTest, PostingsMoveMoneyOnlyWhenBalancedOnceAndCovered) {
  EXPECT_EQ(post({"payment", "A1", "O1", "", {{kChannelClearing, "alipay", -4500}, {kOrderHeld, "O1", 4500}}}).outcome,
            Outcome::Posted);
  struct Case {
    const char* what;
    Posting posting;
    Outcome outcome;
  } cases[] = {
      {"lines that do not sum to zero", {"payment", "A2", "O1", "", {{kChannelClearing, "alipay", -100}, {kOrderHeld, "O1", 99}}},
       Outcome::Unbalanced},
      {"a journal that moves nothing", {"payment", "A0", "O1", "", {{kOrderHeld, "O1", 5}, {kOrderHeld, "O1", -5}}},
       Outcome::Unbalanced},
      {"the same (kind, reference) again", {"payment", "A1", "O1", "", {{kChannelClearing, "alipay", -1}, {kOrderHeld, "O1", 1}}},
       Outcome::AlreadyPosted},
      {"more than the order holds", {"refund", "R1", "O1", "", {{kOrderHeld, "O1", -4501}, {kChannelClearing, "alipay", 4501}}},
       Outcome::Insufficient},
      {"a balance spent that was never there", {"payment", "A3", "O2", "", {{kPlayerPrincipal, "7", -1}, {kOrderHeld, "O2", 1}}},
       Outcome::Insufficient},
  };
  // The cases run in table order. "AlreadyPosted" depends on A1 from the seed posting. Because R1
  // is refused here as Insufficient, the same reference is still free to post successfully below.
  for (const auto& c : cases) EXPECT_EQ(post(c.posting).outcome, c.outcome) << c.what;
  // None of the refused postings changed any balance.
  EXPECT_EQ(bal(kOrderHeld, "O1"), 4500);
  EXPECT_EQ(bal(kChannelClearing, "alipay"), -4500);  // the outside world may run below zero
  // Reusing R1 shows that a refused posting does not claim its (kind, reference).
  EXPECT_EQ(post({"refund", "R1", "O1", "", {{kOrderHeld, "O1", -4500}, {kChannelClearing, "alipay", 4500}}}).outcome,
            Outcome::Posted);
  // The record's third figure matches the 4500 refunded here, while the other tests pass 0 where
  // nothing was refunded.
  EXPECT_EQ(verify({{"O1", 4500, 4500}})["ok"], true);
}

TEST_F(LedgerTest, TheDatabaseRefusesWhatTheCodeWouldNot) {
  post({"payment", "A1", "O1", "", {{kChannelClearing, "alipay", -4500}, {kOrderHeld, "O1", 4500}}});
  // Each statement tries to change, remove or duplicate posted data, or to break a balance,
  // directly in SQL.
  const char* statements[] = {
      "UPDATE ledger_lines SET cents = cents + 1",
      "DELETE FROM ledger_lines",
      "DELETE FROM ledger_journals",
      "UPDATE ledger_journals SET reference = 'A9'",
      "INSERT INTO ledger_journals (kind, reference, created_ms) VALUES ('payment', 'A1', 1)",
      "UPDATE ledger_accounts SET balance_cents = -1 WHERE kind = 'order_held'",
      // An unbalanced journal cannot be sealed, nor lines added to a sealed one.
      "INSERT INTO ledger_journals (id, kind, reference, created_ms) VALUES (99, 'x', 'y', 1); "
      "INSERT INTO ledger_lines (journal_id, account_id, cents) VALUES (99, 1, 5); "
      "UPDATE ledger_journals SET sealed = 1 WHERE id = 99",
      "INSERT INTO ledger_lines (journal_id, account_id, cents) VALUES (1, 1, 5)",
  };
  // Each statement gets its own transaction, which is never committed, so a refusal from one
  // statement does not affect the next.
  for (const char* s : statements) {
    auto tx = db->begin();
    EXPECT_THROW(tx.connection().execScript(s), store::Error) << s;
  }
  // After all the refusals, the data still matches O1 paid 4500 with nothing refunded.
  EXPECT_EQ(verify({{"O1", 4500, 0}})["ok"], true);
}

TEST_F(LedgerTest, TheCheckNamesTheFirstBrokenInvariant) {
  post({"payment", "A1", "O1", "", {{kChannelClearing, "alipay", -4500}, {kOrderHeld, "O1", 4500}}});
  // Records that disagree with the postings.
  auto wrongOrder = verify({{"O1", 4500, 100}});
  EXPECT_EQ(wrongOrder["ok"], false);
  EXPECT_NE(wrongOrder["broken"].get<std::string>().find("order O1"), std::string::npos);

  // Corruption below the rules (what a bug with raw SQL could do once the guards are gone).
  sql("UPDATE ledger_accounts SET balance_cents = 7 WHERE kind = 'order_held'");
  auto drifted = verify({{"O1", 4500, 0}});
  EXPECT_NE(drifted["broken"].get<std::string>().find("lines sum to"), std::string::npos) << drifted.dump();

  // Dropping this trigger removes the guard that refused the UPDATE in the previous test, so the
  // next statement goes through.
  sql("DROP TRIGGER ledger_lines_are_final");
  // Only the positive line gains a cent, so journal A1 now sums to 1 instead of 0.
  sql("UPDATE ledger_lines SET cents = cents + 1 WHERE cents > 0");
  auto unbalanced = verify({{"O1", 4500, 0}});
  EXPECT_NE(unbalanced["broken"].get<std::string>().find("does not sum to zero"), std::string::npos) << unbalanced.dump();
}

// Accepts a JSON string or number with at most two decimals. It rejects signs, exponents, a
// missing digit on either side of the point, full-width digits and non-scalars. Numbers such as
// 0.1 and 19.99 still come out as exact cents.
TEST(LedgerParseTest, YuanTextBecomesCentsWithoutFloatingPoint) {
  struct Case {
    Json input;
    std::optional<std::int64_t> cents;
  } cases[] = {
      {"150", 15000},   {"150.5", 15050}, {"150.05", 15005}, {" 0.01 ", 1},     {150, 15000},
      {150.5, 15050},   {0.1, 10},        {19.99, 1999},     {"150.001", std::nullopt}, {"-1", std::nullopt},
      {"1e3", std::nullopt}, {"", std::nullopt}, {"1.", std::nullopt}, {".5", std::nullopt}, {-3, std::nullopt},
      {Json::array(), std::nullopt}, {"９９", std::nullopt}, {100.001, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(yuanToCents(c.input), c.cents) << c.input.dump();
}

}  // namespace
}  // namespace orvex::test
