// `requestId`: a write is applied at most once per account. The first definite answer is
// stored with the write in one transaction; a repeat with the same body gets that answer,
// a repeat with another body a 409. Concurrent repeats are serialized by the database alone
// (BEGIN IMMEDIATE and the key of request_ids): a lock of our own taken before the
// connection could wait on a caller that already holds it.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::http {

class WriteOnce {
 public:
  WriteOnce(store::Database& db, Clock& clock);
  void migrate();

  using Apply = std::function<Response(store::Transaction&)>;
  // Reads `requestId` from the JSON body (required unless `required` is false, in which case
  // a body without it is applied as a plain transaction).
  Response run(const Request& req, store::AccountId accountId, const Apply& apply, bool required = true);

 private:
  Response applyOnce(const Request& req, store::AccountId accountId, const std::string& requestId, const Apply& apply);

  store::Database& db_;
  Clock& clock_;
};

bool validRequestId(std::string_view id);
std::string sha256Hex(std::string_view data);

}  // namespace orvex::http
