#include "finance/deposit.h"

#include <string>

#include "http/http.h"
#include "ledger/ledger.h"

namespace orvex::finance {

std::int64_t depositStandardCents(store::Connection& conn) {
  if (auto stored = store::getSetting(conn, "deposit_required_cents")) {
    auto v = http::Json::parse(*stored, nullptr, false);
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::int64_t>();
  }
  return kDepositStandardCents;
}

std::int64_t depositRequiredCents(store::Connection& conn, std::int64_t workerId) {
  auto st = conn.prepare("SELECT exempt, required_cents FROM worker_deposit_rules WHERE account_id = ?");
  st.bind(1, workerId);
  if (!st.step()) return depositStandardCents(conn);
  if (st.integer(0)) return 0;
  return st.isNull(1) ? depositStandardCents(conn) : st.integer(1);
}

bool depositExempt(store::Connection& conn, std::int64_t workerId) {
  auto st = conn.prepare("SELECT exempt FROM worker_deposit_rules WHERE account_id = ?");
  st.bind(1, workerId);
  return st.step() && st.integer(0) != 0;
}

std::int64_t depositHeldCents(store::Connection& conn, std::int64_t workerId) {
  return ledger::balance(conn, ledger::kWorkerDeposit, std::to_string(workerId));
}

bool depositMet(store::Connection& conn, std::int64_t workerId) {
  return depositHeldCents(conn, workerId) >= depositRequiredCents(conn, workerId);
}

}  // namespace orvex::finance
