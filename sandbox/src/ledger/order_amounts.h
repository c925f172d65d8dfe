// What the ledger holds for one owner on many orders at once, for the polled order lists.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "store/store.h"

namespace orvex::ledger {

// (order id, account kind) -> the sum of the owner's lines in journals of that order, for the
// orders named in `orderIdsJson` (a JSON array of ids). Pairs with no lines are absent.
std::map<std::pair<std::string, std::string>, std::int64_t> orderAmounts(store::Connection& conn,
                                                                         const std::string& orderIdsJson,
                                                                         std::string_view owner);

// The orders the owner has any line on, whatever the account kind.
std::set<std::string> ordersWithLines(store::Connection& conn, std::string_view owner);

}  // namespace orvex::ledger
