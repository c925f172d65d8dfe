// Rewards and deductions the back office books for a worker, and the appeals against
// deductions. Each booking is one ledger journal (a reward comes out of the platform's
// promotion expense into the withdrawable balance; a deduction goes from the withdrawable
// balance, or from the deposit for a deposit deduction, to the platform). An upheld appeal
// reverses its deduction with one more journal, so neither can happen twice.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"
#include "workspace/workspace.h"

namespace orvex::finance {

class Adjustments {
 public:
  Adjustments(store::Database& db, workspace::Workspace& workspace);
  void migrate();

  // {workerId, kind: "奖励"|"扣款"|"保证金扣款", amount: "50.00", reason}.
  http::Result<http::Json> book(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                std::int64_t nowMs);
  // The worker appeals their own deduction once; `requestId` is the support request that carries it.
  http::Result<std::string> appeal(store::Connection& conn, store::AccountId workerId, std::string_view adjustmentId,
                                   std::string_view requestId, std::string_view text, std::int64_t nowMs);
  // The back office answers an appeal: uphold (the deduction is reversed) or dismiss.
  http::Result<http::Json> answer(store::Connection& conn, std::string_view adjustmentId, const http::Json& body,
                                  std::int64_t nowMs);
  // The worker's rows, newest first, as the finance state lists them.
  http::Json rows(store::Connection& conn, store::AccountId workerId);

 private:
  http::Json row(store::Connection& conn, std::string_view id);

  store::Database& db_;
  workspace::Workspace& workspace_;
};

}  // namespace orvex::finance
