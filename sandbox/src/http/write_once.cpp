/*
 * Applies a JSON write at most once per account and request id, and replays the stored answer for
 * a repeat. run checks the requestId field and either runs the write as a plain transaction or
 * hands it to applyOnce. applyOnce fingerprints the request and looks the id up in one
 * transaction. It then runs the write in a second transaction and records any answer below 500 in
 * request_ids before committing the first. Rows past the retention window are pruned on each
 * recorded write, measured by the injected clock.
 */
#include "http/write_once.h"

#include <sodium.h>

#include <cctype>

namespace orvex::http {
namespace {

// How long an answer stays replayable: far beyond a session's life, so any client that can
// still retry finds its first answer.
constexpr std::int64_t kRetentionMs = 30LL * 24 * 3600 * 1000;

// Version 2 rebuilds the table with an INTEGER account_id, copying old rows through CAST. It also
// adds the created_ms index that the retention DELETE in applyOnce filters on.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE request_ids (
        account_id  TEXT NOT NULL,
        request_id  TEXT NOT NULL,
        fingerprint TEXT NOT NULL,
        status      INTEGER NOT NULL,
        content_type TEXT NOT NULL,
        body        TEXT NOT NULL,
        created_ms  INTEGER NOT NULL,
        PRIMARY KEY (account_id, request_id)
      ) STRICT;
    )sql"},
    // Account ids as the INTEGER keys they are everywhere else.
    {2, R"sql(
      CREATE TABLE request_ids_v2 (
        account_id   INTEGER NOT NULL,
        request_id   TEXT NOT NULL,
        fingerprint  TEXT NOT NULL,
        status       INTEGER NOT NULL,
        content_type TEXT NOT NULL,
        body         TEXT NOT NULL,
        created_ms   INTEGER NOT NULL,
        PRIMARY KEY (account_id, request_id)
      ) STRICT;
      INSERT INTO request_ids_v2 SELECT CAST(account_id AS INTEGER), request_id, fingerprint, status, content_type,
        body, created_ms FROM request_ids;
      DROP TABLE request_ids;
      ALTER TABLE request_ids_v2 RENAME TO request_ids;
      CREATE INDEX request_ids_by_age ON request_ids (created_ms);
    )sql"},
};

}  // namespace

// Accepts 1 to 64 characters, each a letter or digit by isalnum, or '-' or '_'. The unsigned char
// cast keeps bytes above 127 from reaching isalnum as negative values.
bool validRequestId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

// The hex buffer has room for the NUL that sodium_bin2hex writes, and the array converts to a
// std::string of 64 hex characters at that NUL.
std::string sha256Hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

WriteOnce::WriteOnce(store::Database& db, Clock& clock) : db_(db), clock_(clock) {}

void WriteOnce::migrate() { db_.migrate("request_ids", kMigrations); }

// A missing or null requestId is refused when required. Otherwise the write runs unrecorded,
// committed only if its status is below 400. A present id that is not a valid string is refused
// whatever required says.
Response WriteOnce::run(const Request& req, store::AccountId accountId, const Apply& apply, bool required) {
  auto it = req.json.find("requestId");
  if (it == req.json.end() || it->is_null()) {
    if (required) return invalid({{"requestId", "缺少请求编号 requestId", "missing"}});
    auto tx = db_.begin();
    Response answer = apply(tx);
    if (answer.status < 400) tx.commit();
    return answer;
  }
  if (!it->is_string() || !validRequestId(it->get<std::string>()))
    return invalid({{"requestId", "请求编号 requestId 格式不正确", "value"}});
  return applyOnce(req, accountId, it->get<std::string>(), apply);
}

Response WriteOnce::applyOnce(const Request& req, store::AccountId accountId, const std::string& requestId,
                              const Apply& apply) {
  // The same write means the same method, path and body (keys sorted by the JSON library).
  std::string fingerprint = sha256Hex(req.method + ' ' + req.path + '\n' + req.json.dump());

  // The lookup and the final insert share this transaction, so the 409 and replay paths return
  // before any commit.
  auto tx = db_.begin();
  {
    auto st = tx.prepare(
        "SELECT fingerprint, status, content_type, body FROM request_ids WHERE account_id = ? AND request_id = ?");
    st.bind(1, accountId).bind(2, requestId);
    if (st.step()) {
      // A stored row with another fingerprint means the id was reused for a different write, so
      // the caller gets 409 instead of the old answer.
      if (st.text(0) != fingerprint)
        return fail(409, "该请求编号已用于另一项不同的操作，请刷新后重新提交。");
      Response replay;
      replay.status = static_cast<int>(st.integer(1));
      replay.contentType = st.text(2);
      replay.body = st.text(3);
      // Replays carry X-Orvex-Replayed: 1, so a client can tell a stored answer from a fresh one.
      replay.headers.emplace_back("X-Orvex-Replayed", "1");
      return replay;
    }
  }

  Response answer;
  {
    // A refusal leaves no trace of the write itself, only of its answer.
    auto inner = db_.begin();
    answer = apply(inner);
    if (answer.status < 400) inner.commit();
  }
  // Unknown outcomes are not stored: the client repeats them with the same id.
  if (answer.status >= 500) return answer;

  auto now = clock_.nowMs();
  // Rows older than kRetentionMs (2,592,000,000 ms) are pruned here: at now = 3,000,000,000,000,
  // anything created before 2,997,408,000,000 goes.
  tx.prepare("DELETE FROM request_ids WHERE created_ms < ?").bind(1, now - kRetentionMs).run();
  tx.prepare(
        "INSERT INTO request_ids (account_id, request_id, fingerprint, status, content_type, body, created_ms) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, accountId)
      .bind(2, requestId)
      .bind(3, fingerprint)
      .bind(4, answer.status)
      .bind(5, answer.contentType)
      .bind(6, answer.body)
      .bind(7, now)
      .run();
  tx.commit();
  return answer;
}

}  // namespace orvex::http
