/*
 * Wraps SQLite in a fixed pool of connections with cached prepared statements and nestable
 * transactions. Database::lease gives each thread one connection and hands the same one back for
 * nested leases on that thread; Transaction and ReadTransaction track nesting in
 * Connection::depth, using BEGIN at the outermost level and savepoints inside. A cached statement
 * goes back to its connection's cache when its Statement is destroyed. After completed writes
 * countChanges bumps a generation counter if SQLite's change total moved, and migrate applies each
 * area's numbered scripts once, tracked in schema_version.
 */
#include "store/store.h"

#include <sqlite3.h>

#include <algorithm>

namespace orvex::store {
namespace {

// Always throws, adding SQLite's last error message for the connection.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// Version 1 creates the settings table that getSetting and putSetting use.
const Migration kStoreMigrations[] = {
    {1, R"sql(
      CREATE TABLE settings (
        key   TEXT PRIMARY KEY,
        value TEXT NOT NULL
      ) STRICT;
    )sql"},
};

}  // namespace

// ---- AccountId -------------------------------------------------------------

std::optional<AccountId> AccountId::parse(std::string_view text) {
  // One to eighteen digits with no leading zero, so zero, signs and 19-digit values are refused
  // and the value stays below 10^18, inside int64.
  if (text.empty() || text.size() > 18 || text[0] == '0') return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return AccountId(value);
}

// ---- Statement -------------------------------------------------------------

Statement::Statement(sqlite3_stmt* stmt, bool* inUse) : stmt_(stmt), inUse_(inUse) {
  // Marks a cached statement busy for the life of this Statement so prepare never hands it out
  // twice at once.
  if (inUse_) *inUse_ = true;
}
Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_), inUse_(other.inUse_) {
  other.stmt_ = nullptr;
  other.inUse_ = nullptr;
}
// A statement with no cache flag was prepared for one use and is finalized; a cached one is reset,
// its bindings cleared and marked free for the next prepare of the same text.
Statement::~Statement() {
  if (!stmt_) return;
  if (!inUse_) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *inUse_ = false;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(sqlite3_db_handle(stmt_), "bind");
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need only live through this call.
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(sqlite3_db_handle(stmt_), "bind");
  return *this;
}
Statement& Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(sqlite3_db_handle(stmt_), "bind");
  return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}
Statement& Statement::bind(int index, const std::optional<AccountId>& id) {
  return id ? bind(index, *id) : bind(index, nullptr);
}
Statement& Statement::bindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(sqlite3_db_handle(stmt_), "bind");
  return *this;
}

// Any code other than a row or done throws, including a busy lock still held after the 5000 ms
// timeout.
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(sqlite3_db_handle(stmt_), "step");
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Statement::text(int column) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Copies exactly sqlite3_column_bytes bytes, so embedded NULs survive; a NULL column gives "".
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}
std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}
std::optional<AccountId> Statement::optionalAccountId(int column) const {
  if (isNull(column)) return std::nullopt;
  return accountId(column);
}
std::string Statement::blob(int column) const {
  auto p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

// ---- Connection ------------------------------------------------------------

Connection::Connection(sqlite3* db) : db_(db) {}
// Finalizing the cached statements first lets sqlite3_close_v2 close the handle at once rather
// than defer it.
Connection::~Connection() {
  clearCache();
  sqlite3_close_v2(db_);
}

void Connection::clearCache() {
  for (auto& [_, cached] : cache_) sqlite3_finalize(cached.stmt);
  cache_.clear();
}

// Keyed by the exact SQL text. When that cached statement is still held, for example by a loop
// that runs the same query inside itself, a one-use statement is prepared and finalized when its
// Statement ends; new text is prepared once with SQLITE_PREPARE_PERSISTENT and kept.
Statement Connection::prepare(std::string_view sql) {
  std::string key(sql);
  auto it = cache_.find(key);
  if (it != cache_.end() && it->second.inUse) {
    sqlite3_stmt* fresh = nullptr;
    if (sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), 0, &fresh, nullptr) != SQLITE_OK)
      fail(db_, "prepare");
    return Statement(fresh, nullptr);
  }
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
      fail(db_, "prepare");
    it = cache_.emplace(std::move(key), Cached{stmt, false}).first;
  }
  return Statement(it->second.stmt, &it->second.inUse);
}

void Connection::execScript(const std::string& sql) {
  char* err = nullptr;
  // sqlite3_exec runs every statement of the script in turn; its error text is freed before
  // throwing.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : "exec";
    sqlite3_free(err);
    throw Error("exec: " + message);
  }
}

std::int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

// ---- Lease and Transaction -------------------------------------------------

Lease::Lease(Database& db, Connection* conn) : db_(&db), conn_(conn) {}
Lease::Lease(Lease&& other) noexcept : db_(other.db_), conn_(other.conn_) { other.conn_ = nullptr; }
Lease::~Lease() {
  // Goes through Database::release, which frees the connection only when this thread's last lease
  // ends.
  if (conn_) db_->release(conn_);
}

// BEGIN IMMEDIATE takes the write lock at the start, so a later write cannot fail on a busy lock
// partway through. Inner levels use a savepoint named after the depth, depth 1 giving "sp1".
Transaction::Transaction(Lease lease) : lease_(std::move(lease)) {
  Connection& conn = **lease_;
  if (conn.depth == 0) {
    conn.execScript("BEGIN IMMEDIATE");
  } else {
    nested_ = true;
    savepoint_ = "sp" + std::to_string(conn.depth);
    conn.execScript("SAVEPOINT " + savepoint_);
  }
  ++conn.depth;
}

Transaction::Transaction(Transaction&& other) noexcept
    : lease_(std::move(other.lease_)), nested_(other.nested_), done_(other.done_), savepoint_(other.savepoint_) {
  // The source is marked done and leaseless so its destructor does nothing.
  other.done_ = true;
  other.lease_.reset();
}

void Transaction::commit() {
  Connection& conn = **lease_;
  // If this throws, depth and done_ stay as they were and the destructor rolls back. The
  // generation is counted only at the outermost commit.
  conn.execScript(nested_ ? "RELEASE " + savepoint_ : std::string("COMMIT"));
  --conn.depth;
  done_ = true;
  if (!nested_) lease_->database().countChanges(conn);
}

Transaction::~Transaction() {
  if (done_ || !lease_) return;
  Connection& conn = **lease_;
  try {
    // ROLLBACK TO alone leaves the savepoint open, so it is released afterwards.
    if (nested_)
      conn.execScript("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
    else
      conn.execScript("ROLLBACK");
  } catch (const Error&) {
    // SQLite may already have rolled back on its own after an error.
  }
  --conn.depth;
}

ReadTransaction::ReadTransaction(Lease lease) : lease_(std::move(lease)) {
  Connection& conn = *lease_;
  // Inside an open transaction it adds nothing and reads within that one.
  if (conn.depth > 0) return;
  conn.execScript("BEGIN");
  began_ = true;
  ++conn.depth;
}

ReadTransaction::~ReadTransaction() {
  if (!began_) return;
  Connection& conn = *lease_;
  --conn.depth;
  try {
    conn.execScript("COMMIT");
  } catch (const Error&) {
    // Nothing was written; ending the read cannot lose anything.
    try {
      conn.execScript("ROLLBACK");
    } catch (const Error&) {
    }
  }
}

// ---- Database --------------------------------------------------------------

std::unique_ptr<Database> Database::open(const std::string& path, int poolSize) {
  // ":memory:" gets one connection, since each in-memory connection would be a separate database.
  // SQLITE_OPEN_NOMUTEX relies on lease giving a connection to one thread at a time; foreign keys
  // are switched on per connection, and WAL with synchronous NORMAL applies to files only.
  std::unique_ptr<Database> db(new Database());
  bool memory = path == ":memory:";
  int count = memory ? 1 : std::max(1, poolSize);
  for (int i = 0; i < count; ++i) {
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
      std::string message = raw ? sqlite3_errmsg(raw) : "open failed";
      sqlite3_close_v2(raw);
      throw Error("open " + path + ": " + message);
    }
    auto conn = std::make_unique<Connection>(raw);
    sqlite3_busy_timeout(raw, 5000);
    conn->execScript("PRAGMA foreign_keys = ON");
    if (!memory) {
      conn->execScript("PRAGMA journal_mode = WAL");
      conn->execScript("PRAGMA synchronous = NORMAL");
    }
    db->free_.push_back(conn.get());
    db->all_.push_back(std::move(conn));
  }
  db->migrate("store", kStoreMigrations);
  return db;
}

Database::~Database() = default;

Lease Database::lease() {
  std::unique_lock lock(mutex_);
  auto self = std::this_thread::get_id();
  // A thread that already holds a connection gets it again with its count raised, so nested leases
  // share one connection and its open transaction; other threads wait until one is free.
  if (auto it = held_.find(self); it != held_.end()) {
    ++it->second->leaseCount;
    return Lease(*this, it->second);
  }
  available_.wait(lock, [&] { return !free_.empty(); });
  Connection* conn = free_.back();
  free_.pop_back();
  conn->leaseCount = 1;
  held_[self] = conn;
  return Lease(*this, conn);
}

void Database::countChanges(Connection& conn) {
  // Rolled-back changes count too: an extra step costs a rebuilt answer, never a stale one.
  auto total = sqlite3_total_changes64(conn.raw());
  if (total == conn.changesCounted) return;
  conn.changesCounted = total;
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void Database::release(Connection* conn) {
  std::lock_guard lock(mutex_);
  if (--conn->leaseCount > 0) return;
  // Statements run outside a transaction committed one by one; they are complete by now.
  if (conn->depth == 0) countChanges(*conn);
  held_.erase(std::this_thread::get_id());
  free_.push_back(conn);
  available_.notify_one();
}

int Database::schemaVersion(std::string_view area) {
  auto conn = lease();
  // The table is created on first use; an area with no row is at version 0.
  conn->execScript("CREATE TABLE IF NOT EXISTS schema_version (area TEXT PRIMARY KEY, version INTEGER NOT NULL) STRICT");
  auto st = conn->prepare("SELECT version FROM schema_version WHERE area = ?");
  st.bind(1, area);
  return st.step() ? static_cast<int>(st.integer(0)) : 0;
}

// Each newer migration runs in its own transaction together with its version row, so a failure
// keeps earlier ones and leaves the failing one unrecorded. With current 1 and versions 1, 2, 3,
// it runs 2 then 3; because current rises, the list must be in ascending order.
void Database::migrate(std::string_view area, std::span<const Migration> migrations) {
  int current = schemaVersion(area);
  for (const auto& m : migrations) {
    if (m.version <= current) continue;
    auto tx = begin();
    tx.connection().execScript(std::string(m.sql));
    tx.prepare("INSERT INTO schema_version (area, version) VALUES (?, ?) "
               "ON CONFLICT (area) DO UPDATE SET version = excluded.version")
        .bind(1, area)
        .bind(2, m.version)
        .run();
    tx.commit();
    current = m.version;
  }
}

// Drops every table, schema_version included, recreates the store tables and calls fill, all in
// one transaction, so a throw anywhere rolls everything back.
void Database::rebuild(const std::function<void()>& fill) {
  auto tx = begin();
  auto& conn = tx.connection();
  std::vector<std::string> tables;
  {
    auto st = conn.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (st.step()) tables.push_back(st.text(0));
  }
  // foreign_keys cannot be switched off inside a transaction, so a table goes only once no
  // other table refers to it.
  auto referenced = [&](const std::string& parent) {
    for (const auto& child : tables) {
      if (child == parent) continue;
      auto st = conn.prepare("SELECT 1 FROM pragma_foreign_key_list(?) WHERE \"table\" = ? COLLATE NOCASE");
      st.bind(1, child).bind(2, parent);
      if (st.step()) return true;
    }
    return false;
  };
  while (!tables.empty()) {
    auto next = std::find_if(tables.begin(), tables.end(), [&](const std::string& t) { return !referenced(t); });
    if (next == tables.end()) throw Error("reset: the tables refer to each other in a cycle");
    // Cached statements may name the table about to go, so they are finalized before each drop.
    conn.clearCache();
    // Names come from sqlite_schema itself; quoted as identifiers.
    std::string quoted = "\"";
    // Embedded quotes are doubled: a"b becomes "a""b".
    for (char c : *next) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
    conn.execScript("DROP TABLE " + quoted + "\"");
    tables.erase(next);
  }
  conn.clearCache();
  migrate("store", kStoreMigrations);
  fill();
  tx.commit();
}

// ---- settings --------------------------------------------------------------

std::optional<std::string> getSetting(Connection& conn, std::string_view key) {
  // Tells an absent key (nullopt) from a value stored as "".
  auto st = conn.prepare("SELECT value FROM settings WHERE key = ?");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void putSetting(Connection& conn, std::string_view key, std::string_view value) {
  // Inserts the key, or replaces the value if it already exists.
  conn.prepare("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

}  // namespace orvex::store
