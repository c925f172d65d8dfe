// SQLite access: a small pool of connections, cached prepared statements, immediate write
// transactions and per-area schema migrations. All SQL goes through bound parameters.
#pragma once
#include <atomic>
#include <compare>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvex::store {

// A database failure (disk full, corrupt file, a bug in SQL). Never a business refusal:
// the HTTP layer turns it into a 500 so the client keeps its requestId and may retry.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Accounts are INTEGER keys in SQL and decimal text on the wire. Code in between holds this
// type, so every query binds the integer its indexes are built on and never compares text.
class AccountId {
 public:
  AccountId() = default;
  explicit AccountId(std::int64_t value) : value_(value) {}
  // Decimal digits, no sign or leading zero, at most 18 of them; nothing for any other text.
  static std::optional<AccountId> parse(std::string_view text);
  std::int64_t value() const { return value_; }
  std::string text() const { return std::to_string(value_); }
  friend auto operator<=>(AccountId, AccountId) = default;

 private:
  std::int64_t value_ = 0;
};

class Statement {
 public:
  // A cached statement (reset when this goes, `inUse` cleared) or, without `inUse`, a
  // one-off statement finalized when this goes.
  Statement(sqlite3_stmt* stmt, bool* inUse);
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, long long value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, AccountId id) { return bind(index, id.value()); }
  Statement& bind(int index, const std::optional<AccountId>& id);
  Statement& bindBlob(int index, std::string_view bytes);

  // Advances to the next row; false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::string blob(int column) const;
  AccountId accountId(int column) const { return AccountId(integer(column)); }
  std::optional<AccountId> optionalAccountId(int column) const;

 private:
  sqlite3_stmt* stmt_;
  bool* inUse_;
};

class Connection {
 public:
  explicit Connection(sqlite3* db);
  ~Connection();
  Connection(const Connection&) = delete;

  // Prepared once per connection and reused. While the cached one is still held (a query
  // run inside a loop over the same query), a fresh one is made for this use only.
  Statement prepare(std::string_view sql);
  // Fixed SQL text only (schema, pragmas): never text that came from outside.
  void execScript(const std::string& sql);
  std::int64_t lastInsertId() const;
  int changes() const;

  sqlite3* raw() const { return db_; }
  int depth = 0;       // open transactions/savepoints on this connection
  int leaseCount = 0;  // nested leases on the owning thread
  // Row changes on this connection already counted in the database's generation.
  std::int64_t changesCounted = 0;

 private:
  void clearCache();
  sqlite3* db_;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  std::unordered_map<std::string, Cached> cache_;
  friend class Database;
};

class Database;

// A connection borrowed from the pool for the current thread. Nested leases on one thread
// share a connection, so a handler that reads and then writes never waits for itself.
class Lease {
 public:
  Lease(Database& db, Connection* conn);
  Lease(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  ~Lease();
  Connection* operator->() const { return conn_; }
  Connection& operator*() const { return *conn_; }
  Database& database() const { return *db_; }

 private:
  Database* db_;
  Connection* conn_;
};

// BEGIN IMMEDIATE (or a savepoint when nested); rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Lease lease);
  Transaction(Transaction&& other) noexcept;
  ~Transaction();
  Statement prepare(std::string_view sql) { return (*lease_)->prepare(sql); }
  Connection& connection() { return **lease_; }
  void commit();

 private:
  std::optional<Lease> lease_;
  bool nested_ = false;
  bool done_ = false;
  std::string savepoint_;
};

// One snapshot for an answer built from several queries (BEGIN, deferred), or simply the
// open transaction when the thread is already inside one. Read only: a write inside it could
// find its snapshot outdated, so writes use Transaction.
class ReadTransaction {
 public:
  explicit ReadTransaction(Lease lease);
  ReadTransaction(const ReadTransaction&) = delete;
  ~ReadTransaction();
  Connection* operator->() const { return &*lease_; }
  Connection& operator*() const { return *lease_; }

 private:
  Lease lease_;
  bool began_ = false;
};

struct Migration {
  int version;
  std::string_view sql;
};

class Database {
 public:
  // path ":memory:" gives a private in-memory database (one connection).
  static std::unique_ptr<Database> open(const std::string& path, int poolSize = 4);
  ~Database();

  Lease lease();
  Transaction begin() { return Transaction(lease()); }
  ReadTransaction read() { return ReadTransaction(lease()); }

  // Applies the area's migrations above its recorded version, each in its own transaction.
  void migrate(std::string_view area, std::span<const Migration> migrations);
  int schemaVersion(std::string_view area);

  // Drops every table and runs `fill` (migrate and seed again) in one transaction on this
  // thread's connection (control endpoint "reset"): other requests see the old data or the
  // new, never a database without its tables.
  void rebuild(const std::function<void()>& fill);

  // Advances after every commit that changed rows, once the commit is complete: at the commit
  // of a transaction, and for statements run outside one (each its own commit) when their
  // connection goes back to the pool. Read before a snapshot begins, it names a state the
  // snapshot holds at least: an answer built from it stays true while the generation is the same.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  // Counts the connection's completed row changes (called with no transaction open on it).
  void countChanges(Connection& conn);

 private:
  Database() = default;
  void release(Connection* conn);
  friend class Lease;

  std::atomic<std::uint64_t> generation_{0};

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> free_;
  std::unordered_map<std::thread::id, Connection*> held_;
};

// Small key/value settings shared by areas (JSON text values).
std::optional<std::string> getSetting(Connection& conn, std::string_view key);
void putSetting(Connection& conn, std::string_view key, std::string_view value);

}  // namespace orvex::store
