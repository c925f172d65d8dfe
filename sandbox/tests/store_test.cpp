/*
 * Exercises the store's database layer: versioned migrations that run once per version and survive
 * a reopen, transactions that roll back unless committed, nested begins that act as savepoints, a
 * generation counter that moves only on committed changes, foreign keys, account id parsing and
 * binding, and reuse of one SQL text while it is still stepping. Each test opens its own database,
 * in memory except the restart test, which needs a file that outlives its first handle. Every
 * table must be created through migrate before a transaction or leased connection touches it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store/store.h"

namespace orvex::store {
namespace {

// Neither migration uses IF NOT EXISTS, so running a version a second time would fail on the
// existing table; the tests depend on migrate skipping versions it has already applied.
const Migration kV1[] = {{1, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL) STRICT;"}};
// Repeats version 1 word for word, so on a database already at version 1 only the ALTER of version
// 2 should run.
const Migration kV2[] = {{1, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL) STRICT;"},
                         {2, "ALTER TABLE items ADD COLUMN note TEXT;"}};

// Returns the single value of COUNT(*); the lease is released when conn leaves scope.
std::int64_t count(Database& db) {
  auto conn = db.lease();
  auto st = conn->prepare("SELECT COUNT(*) FROM items");
  st.step();
  return st.integer(0);
}

TEST(StoreTest, MigrationsRunOncePerVersionAcrossRestarts) {
  // The process id in the name keeps concurrent test runs from sharing one file.
  auto path = std::filesystem::temp_directory_path() / ("orvex-store-" + std::to_string(::getpid()) + ".db");
  // Clears a file left by an earlier run, so the first migrate starts from an empty database.
  std::filesystem::remove(path);
  {
    auto db = Database::open(path.string());
    db->migrate("items", kV1);
    // A second call with the same list must be a no-op; if version 1 ran again its CREATE TABLE
    // would throw.
    db->migrate("items", kV1);
    EXPECT_EQ(db->schemaVersion("items"), 1);
    auto tx = db->begin();
    tx.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "kept").run();
    // Committed before the block closes the database, so the row must still be there after the
    // reopen below.
    tx.commit();
  }
  {
    auto db = Database::open(path.string());
    // After the reopen only version 2 should apply: the count of 1 below shows the table and its
    // row were kept.
    db->migrate("items", kV2);
    EXPECT_EQ(db->schemaVersion("items"), 2);
    EXPECT_EQ(count(*db), 1);
    auto conn = db->lease();
    auto st = conn->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(st.step());
    // The journal mode is checked on the file-backed database.
    EXPECT_EQ(st.text(0), "wal");
  }
  // WAL mode leaves -wal and -shm files beside the database, so all three are removed.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

TEST(StoreTest, UncommittedWritesRollBackAndSavepointsNest) {
  auto db = Database::open(":memory:");
  db->migrate("items", kV1);
  {
    auto tx = db->begin();
    tx.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "lost").run();
  }
  EXPECT_EQ(count(*db), 0);
  {
    auto outer = db->begin();
    outer.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "outer").run();
    {
      // A begin while outer is open nests inside it; leaving this scope without commit undoes only
      // "inner", and outer's commit keeps "outer", for a count of 1.
      auto inner = db->begin();
      inner.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "inner").run();
    }  // inner rolled back to its savepoint
    outer.commit();
  }
  EXPECT_EQ(count(*db), 1);
}

// The generation names a committed state: it moves once a change is committed and complete,
// never for a read, and not while the change is still open.
TEST(StoreTest, TheGenerationAdvancesOnceAChangeIsCommitted) {
  auto db = Database::open(":memory:");
  db->migrate("items", kV1);
  auto start = db->generation();
  count(*db);
  EXPECT_EQ(db->generation(), start) << "a read";
  {
    auto tx = db->begin();
    tx.prepare("INSERT INTO items (name) VALUES (?)").bind(1, "first").run();
    EXPECT_EQ(db->generation(), start) << "an open transaction";
    tx.commit();
    EXPECT_GT(db->generation(), start) << "a commit, before its connection goes back";
  }
  auto committed = db->generation();
  {
    auto conn = db->lease();
    // With no transaction open, each statement commits by itself, and so must advance the
    // generation.
    conn->prepare("UPDATE items SET name = 'changed'").run();  // commits on its own
    {
      auto nested = db->lease();
      nested->prepare("INSERT INTO items (name) VALUES ('second')").run();
    }
  }
  EXPECT_GT(db->generation(), committed) << "statements outside a transaction";
  auto updated = db->generation();
  {
    auto conn = db->lease();
    // No id is below zero, so no row changes and the generation must stay at updated.
    conn->prepare("UPDATE items SET name = 'none' WHERE id < 0").run();
  }
  count(*db);
  EXPECT_EQ(db->generation(), updated) << "a statement that changed no row";
}

TEST(StoreTest, ForeignKeysAreEnforced) {
  auto db = Database::open(":memory:");
  // One migration may hold several statements in a single string.
  const Migration m[] = {{1, "CREATE TABLE a (id INTEGER PRIMARY KEY);"
                             "CREATE TABLE b (a_id INTEGER NOT NULL REFERENCES a (id));"}};
  db->migrate("fk", m);
  auto tx = db->begin();
  // No row of a has id 42, so the reference check throws; tx is then dropped uncommitted.
  EXPECT_THROW(tx.prepare("INSERT INTO b (a_id) VALUES (?)").bind(1, 42).run(), Error);
}

// Accepted: positive decimals with no sign, no leading zero and no other characters, up to
// 999999999999999999; the empty string, zero and 1000000000000000000 are refused.
TEST(StoreTest, AccountIdsParseOnlyTheWireFormAndBindAsIntegers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;
  } cases[] = {{"1001", 1001}, {"7", 7}, {"999999999999999999", 999999999999999999LL},
               {"", std::nullopt}, {"0", std::nullopt}, {"01001", std::nullopt}, {"-5", std::nullopt},
               {"+5", std::nullopt}, {"10 01", std::nullopt}, {"1001x", std::nullopt},
               {"1000000000000000000", std::nullopt}};
  for (const auto& c : cases) {
    auto parsed = AccountId::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.id.has_value()) << c.text;
    if (c.id) EXPECT_EQ(parsed->value(), *c.id) << c.text;
    // text() gives back exactly the string that was parsed.
    if (c.id) EXPECT_EQ(parsed->text(), c.text);
  }

  // Bound as an integer, the id meets INTEGER keys; as text it would not in a STRICT table.
  auto db = Database::open(":memory:");
  db->migrate("items", kV1);
  auto conn = db->lease();
  conn->prepare("INSERT INTO items (id, name) VALUES (?, ?)").bind(1, AccountId(1001)).bind(2, "a").run();
  auto st = conn->prepare("SELECT id FROM items WHERE id = ?");
  st.bind(1, AccountId(1001));
  ASSERT_TRUE(st.step());
  // accountId reads the integer column back as the same id that was bound.
  EXPECT_EQ(st.accountId(0), AccountId(1001));
}

// A lookup called from inside a loop over the same query (a helper used by a list that
// calls the helper per row) must get its own statement, not rebind the one that is stepping.
TEST(StoreTest, TheSameQueryMayRunWhileItIsStillStepping) {
  auto db = Database::open(":memory:");
  db->migrate("items", kV1);
  auto conn = db->lease();
  for (const char* name : {"a", "b", "c"}) conn->prepare("INSERT INTO items (name) VALUES (?)").bind(1, name).run();
  const char* byMin = "SELECT id, name FROM items WHERE id >= ? ORDER BY id";
  std::vector<std::string> seen;
  auto outer = conn->prepare(byMin);
  outer.bind(1, 1);
  while (outer.step()) {
    // Same SQL text as outer while outer is mid-step; with ids 1 to 3 the pairs are a with b, b
    // with c, and c with nothing, giving "ab", "bc", "c-".
    auto inner = conn->prepare(byMin);
    inner.bind(1, outer.integer(0) + 1);
    std::string next = inner.step() ? inner.text(1) : "-";
    seen.push_back(outer.text(1) + next);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "bc", "c-"}));
  // The cached statement is still usable afterwards.
  auto again = conn->prepare(byMin);
  again.bind(1, 3);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.text(1), "c");
}

}  // namespace
}  // namespace orvex::store
