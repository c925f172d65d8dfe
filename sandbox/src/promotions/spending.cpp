// What a player has spent (orders, renewals, gifts and memberships actually paid, less
// refunds), read from the ledger, and the membership level it reaches. The level is derived on
// every read, never stored, so it can not drift from the payments it sums.
#include "promotions/promotions.h"

namespace orvex::promotions {

const std::array<std::int64_t, 3> kSpendingLevelCents = {100'000, 500'000, 2'000'000};

std::int64_t Promotions::spendingCents(store::Connection& conn, store::AccountId accountId) {
  std::int64_t total = 0;
  {
    auto st = conn.prepare(
        "SELECT COALESCE(SUM(l.cents), 0) FROM ledger_journals j "
        "JOIN payment_attempts pa ON pa.id = j.reference "
        "JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts la ON la.id = l.account_id AND la.kind = pa.credit_kind AND la.owner = pa.credit_owner "
        "WHERE j.kind = 'payment' AND pa.account_id = ? AND pa.kind IN ('order', 'renewal', 'gift', 'membership')");
    st.bind(1, accountId);
    if (st.step()) total += st.integer(0);
  }
  {
    auto st = conn.prepare(
        "SELECT COALESCE(-SUM(l.cents), 0) FROM ledger_journals j "
        "JOIN refunds r ON r.id = j.reference "
        "JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts la ON la.id = l.account_id AND la.kind = 'order_held' AND la.owner = r.order_id "
        "WHERE j.kind = 'refund' AND r.account_id = ?");
    st.bind(1, accountId);
    if (st.step()) total -= st.integer(0);
  }
  return std::max<std::int64_t>(0, total);
}

int Promotions::spendingLevel(std::int64_t cents) {
  int level = 0;
  for (size_t i = 0; i < kSpendingLevelCents.size(); ++i)
    if (cents >= kSpendingLevelCents[i]) level = static_cast<int>(i) + 1;
  return level;
}

http::Json Promotions::spending(store::Connection& conn, store::AccountId accountId) {
  std::int64_t total = spendingCents(conn, accountId);
  int level = spendingLevel(total);
  http::Json progress = {{"level", level == 0 ? http::Json() : http::Json(level)}};
  if (level < static_cast<int>(kSpendingLevelCents.size())) {
    progress["nextLevel"] = level + 1;
    progress["remainingCents"] = kSpendingLevelCents[level] - total;
  } else {
    progress["nextLevel"] = nullptr;
    progress["remainingCents"] = 0;
  }
  return {{"totalCents", total}, {"membershipProgress", progress}};
}

}  // namespace orvex::promotions
