// The hall's two rankings. Both are computed on each read from the records they rank: the
// weekly popularity from order acceptances, the daily spending from ledger journals, so a
// refund or a late acceptance shows on the next poll and nothing can drift.
#pragma once
#include <cstdint>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::rankings {

// Beijing midnight that starts the Monday of the week holding `ms`.
std::int64_t beijingWeekStart(std::int64_t ms);

// Workers by orders whose completion was accepted since `sinceMs`: [{id, name, count}].
http::Json popularity(store::Connection& conn, std::int64_t sinceMs, int limit);
// Players by what they paid on the Beijing day holding `nowMs`: {day, now, rows}. Order and
// gift payments count on the day they were paid; a refund is taken off its order's payment day.
http::Json spending(store::Connection& conn, std::int64_t nowMs, int limit);

class Rankings {
 public:
  Rankings(store::Database& db, Clock& clock, auth::Auth& auth);
  void registerRoutes(http::Router& router);

 private:
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
};

}  // namespace orvex::rankings
