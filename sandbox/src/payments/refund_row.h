// One refund row as the payment code reads it; shared by the single-order and the list reads.
#pragma once
#include "payments/payments.h"

namespace orvex::payments {

inline constexpr const char* kRefundColumns =
    "SELECT id, order_id, account_id, amount_cents, channel, state, reason, created_ms, completed_ms FROM refunds ";

// Reads a row selected with kRefundColumns.
Refund refundOf(store::Statement& st);

}  // namespace orvex::payments
