// What deposit a worker owes and whether it is held. The requirement comes from the
// back office's rules (standard amount, per-worker exemption); what is held is the ledger's
// `worker_deposit` balance. Every reader asks here, so no area keeps its own "paid" flag.
#pragma once
#include <cstdint>

#include "store/store.h"

namespace orvex::finance {

inline constexpr std::int64_t kDepositStandardCents = 20000;

// The standard amount the back office set, else kDepositStandardCents.
std::int64_t depositStandardCents(store::Connection& conn);
// 0 for an exempt worker, else the worker's own amount or the standard.
std::int64_t depositRequiredCents(store::Connection& conn, std::int64_t workerId);
bool depositExempt(store::Connection& conn, std::int64_t workerId);
std::int64_t depositHeldCents(store::Connection& conn, std::int64_t workerId);
bool depositMet(store::Connection& conn, std::int64_t workerId);

}  // namespace orvex::finance
