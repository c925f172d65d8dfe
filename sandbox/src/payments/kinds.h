// The payable kinds that belong to no single order: `membership` (a level of the plan table
// for its duration) and `gift` (a record with a snapshot of the gift, and the worker's net
// income held for 72 hours before it can be withdrawn). Each settles through the ledger: the
// payment journal takes the money in, the kind's own journals (unique per gift record) move
// the worker's share, so nothing is granted or credited twice.
#pragma once
#include <cstdint>

#include "auth/auth.h"
#include "clock/clock.h"
#include "gifts/gifts.h"
#include "http/http.h"
#include "http/write_once.h"
#include "payments/payments.h"
#include "promotions/promotions.h"
#include "store/store.h"
#include "timers/timers.h"
#include "workers/workers.h"

namespace orvex::payments {

class PayableKinds {
 public:
  PayableKinds(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, Payments& payments,
               timers::Timers& timers, workers::Workers& workers, promotions::Promotions& promotions,
               gifts::Gifts& gifts, std::int64_t feeBps, bool sandbox);
  void migrate();
  void registerRoutes(http::Router& router);

  // A gift paid from the player's balance: the record, the payment and the worker's share.
  http::Result<http::Json> giveFromBalance(store::Connection& conn, const Payer& payer, std::string_view senderName,
                                           const http::Json& body, std::int64_t nowMs);

 private:
  http::Result<Charge> giftCharge(store::Connection& conn, const Payer& payer, const http::Json& body);
  void giftPaid(store::Connection& conn, const Attempt& attempt, std::int64_t nowMs);

  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  http::WriteOnce& writeOnce_;
  Payments& payments_;
  timers::Timers& timers_;
  workers::Workers& workers_;
  promotions::Promotions& promotions_;
  gifts::Gifts& gifts_;
  std::int64_t feeBps_;
  bool sandbox_;
};

}  // namespace orvex::payments
