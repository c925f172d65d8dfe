// What the payment records say about many orders at once, for the polled order lists.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "payments/payments.h"

namespace orvex::payments {

struct OrderSums {
  std::int64_t paidCents = 0;      // paid attempts
  std::int64_t refundedCents = 0;  // succeeded refunds
  std::optional<Refund> latestRefund;
};

// Per order named in `orderIdsJson` (a JSON array of ids); orders without records are absent.
// Each entry says what paidCents, refundedCents and latestRefund say for that one order.
std::map<std::string, OrderSums> orderSums(store::Connection& conn, const std::string& orderIdsJson);

// Per order named in `orderIdsJson`: a value every write to its attempts and refunds changes;
// orders without records are absent.
std::map<std::string, std::int64_t> orderStamps(store::Connection& conn, const std::string& orderIdsJson);

}  // namespace orvex::payments
