// The back office's exit settlement decision: ending a worker identity once nothing is left
// between the worker and the platform (no open order, no money in any of the worker's
// ledger accounts, no withdrawal in progress). The first thing still open is named.
#pragma once
#include <cstdint>

#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"
#include "workspace/workspace.h"

namespace orvex::finance {

http::Result<http::Json> closeWorker(store::Connection& conn, auth::Auth& auth, workspace::Workspace& workspace,
                                     store::AccountId workerId, std::int64_t nowMs);

}  // namespace orvex::finance
