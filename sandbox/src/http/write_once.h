// `requestId`: a write is applied at most once per account. The first definite answer is
// stored with the write in one transaction; a repeat with the same body gets that answer,
// a repeat with another body a 409; concurrent repeats wait for the first.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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
  Response run(const Request& req, std::string_view accountId, const Apply& apply, bool required = true);

 private:
  struct KeyLock {
    std::mutex mutex;
    int users = 0;
  };
  std::shared_ptr<KeyLock> lockKey(const std::string& key);
  void unlockKey(const std::string& key, const std::shared_ptr<KeyLock>& lock);
  Response applyOnce(const Request& req, std::string_view accountId, const std::string& requestId, const Apply& apply);

  store::Database& db_;
  Clock& clock_;
  std::mutex mapMutex_;
  std::unordered_map<std::string, std::shared_ptr<KeyLock>> inFlight_;
};

bool validRequestId(std::string_view id);
std::string sha256Hex(std::string_view data);

}  // namespace orvex::http
