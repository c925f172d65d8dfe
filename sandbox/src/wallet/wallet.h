// The player's balance as the wallet shows it: principal and bonus from the ledger, the
// recharge offers (a bonus, and sometimes a membership, for an amount that matches a tier
// exactly) and the history of every balance movement, newest first, paged by a cursor.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "payments/payments.h"
#include "promotions/promotions.h"
#include "store/store.h"

namespace orvex::wallet {

struct GiftMembership {
  int level = 1;
  int durationDays = 30;
};

struct Tier {
  std::string id;
  std::int64_t amountCents = 0;
  std::int64_t bonusCents = 0;
  std::optional<GiftMembership> giftMembership;
};

inline constexpr std::int64_t kMaxRechargeCents = 100'000'000;
inline constexpr int kHistoryPage = 20;

class Wallet {
 public:
  Wallet(store::Database& db, Clock& clock, auth::Auth& auth, payments::Payments& payments,
         promotions::Promotions& promotions);
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);

  // Replaces the recharge offers.
  void putTiers(store::Connection& conn, const std::vector<Tier>& tiers);
  std::optional<Tier> tierFor(store::Connection& conn, std::int64_t amountCents);
  // {balanceCents, principalCents, bonusCents, tiers, entries, nextCursor}; `before` pages on.
  http::Json answer(store::Connection& conn, store::AccountId accountId, std::optional<std::int64_t> before);

 private:
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  payments::Payments& payments_;
  promotions::Promotions& promotions_;
};

}  // namespace orvex::wallet
