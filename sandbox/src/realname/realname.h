// Real-name attempts and the decision on them. Only masked forms of the name and the ID
// number are ever stored; the full number is checked (length, checksum) and then dropped.
// A decision moves an attempt from `pending` to `verified`, `failed` or `expired` once, with
// a revision check, and writes the worker's verified mark and a notice in the same
// transaction.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"
#include "workers/workers.h"
#include "workspace/workspace.h"

namespace orvex::realname {

// "110101199003071234" → "110***********1234"; the checksum letter stays upper case.
std::string maskIdNumber(std::string_view idNumber);
// "张三丰" → "张**": the first character, one star for each other.
std::string maskName(std::string_view name);
// 18 characters, 17 digits and a digit or X, with the resident ID checksum.
bool validIdNumber(std::string_view idNumber);

class Realname {
 public:
  Realname(store::Database& db, workers::Workers& workers, workspace::Workspace& workspace);
  void migrate();

  // A new pending attempt of the worker (one per requestId; the same requestId answers the
  // attempt made first). At most one attempt of a worker is pending.
  http::Result<http::Json> start(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                 std::int64_t nowMs);
  // pass, fail or expire a pending attempt; `revision` when given must be the attempt's.
  http::Result<http::Json> decide(store::Connection& conn, std::string_view attemptId, std::string_view decision,
                                  const http::Json& body, std::int64_t nowMs);
  http::Json attempts(store::Connection& conn, std::optional<store::AccountId> workerId);

 private:
  store::Database& db_;
  workers::Workers& workers_;
  workspace::Workspace& workspace_;
};

}  // namespace orvex::realname
