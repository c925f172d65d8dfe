// SMS challenges: codes are recorded, never sent. In sandbox mode the code is kept readable
// for the `testCode` field and the control endpoint; otherwise only its hash is stored.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"

namespace orvex::auth::sms {

enum class Use { Verify, VerifyAndConsume };

// Checks a proof (`challengeId` + `code`) for a phone and purpose. A wrong code counts an
// attempt, which is kept even though the request is refused (hence the own transaction).
http::Result<bool> check(store::Database& db, std::int64_t nowMs, int maxAttempts, std::string_view challengeId,
                         std::string_view code, std::string_view phone, std::string_view purpose);
// Marks a checked challenge: verified (kept for the registration step) or consumed; false
// when another request consumed it first.
bool mark(store::Connection& conn, std::string_view challengeId, std::int64_t nowMs, Use use);
// A challenge already proven by the SMS login step, still unexpired and unconsumed.
bool verifiedEarlier(store::Connection& conn, std::string_view challengeId, std::string_view code,
                     std::string_view phone, std::int64_t nowMs);

}  // namespace orvex::auth::sms
