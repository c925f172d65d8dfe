// What deposit a worker owes and whether it is held. The requirement comes from the
// back office's rules (standard amount, per-worker exemption); what is held is the ledger's
// `worker_deposit` balance. Every reader asks here, so no area keeps its own "paid" flag.
// A return request ("退还") is a row of its own: "待退审核" → "退款处理中" → "已退还", or
// "退款失败" (checked again by the back office) or "已驳回". While one is open the deposit
// counts as not in order: no withdrawals, no new orders, no second request.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"

namespace orvex::finance {

inline constexpr std::int64_t kDepositStandardCents = 20000;

// The standard amount the back office set, else kDepositStandardCents.
std::int64_t depositStandardCents(store::Connection& conn);
// 0 for an exempt worker, else the worker's own amount or the standard.
std::int64_t depositRequiredCents(store::Connection& conn, std::int64_t workerId);
bool depositExempt(store::Connection& conn, std::int64_t workerId);
std::int64_t depositHeldCents(store::Connection& conn, std::int64_t workerId);
// Held at least the requirement and no return in progress.
bool depositMet(store::Connection& conn, std::int64_t workerId);

struct DepositReturn {
  std::string id;
  std::int64_t cents = 0;
  std::string status;
  std::int64_t refundedCents = 0;
  std::string note;
  std::int64_t createdMs = 0;
};
std::optional<DepositReturn> openDepositReturn(store::Connection& conn, std::int64_t workerId);
// The worker asks for the whole deposit back ({note}).
http::Result<DepositReturn> requestDepositReturn(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                                 std::int64_t nowMs);
// approve, complete, fail or reject, as the back office decides.
http::Result<http::Json> decideDepositReturn(store::Connection& conn, std::string_view id, std::string_view decision,
                                             std::int64_t nowMs);
// Every movement of the deposit, newest first: payments, commission top-ups, deductions, returns.
http::Json depositMovements(store::Connection& conn, std::int64_t workerId);

}  // namespace orvex::finance
