/*
 * Batch reads behind the polled order lists. orderSums builds each order's paid sum,
 * succeeded-refund sum and newest refund from two queries. orderStamps reads the stamps that the
 * triggers from Payments::migrate renew. Both take the order ids as one JSON array read through
 * json_each.
 */
#include "payments/order_sums.h"

#include "payments/refund_row.h"

namespace orvex::payments {

std::map<std::string, OrderSums> orderSums(store::Connection& conn, const std::string& orderIdsJson) {
  std::map<std::string, OrderSums> out;
  {
    // Only paid attempts count, one summed row per order.
    auto st = conn.prepare("SELECT order_id, SUM(amount_cents) FROM payment_attempts "
                           "WHERE order_id IN (SELECT value FROM json_each(?)) AND state = 'paid' GROUP BY order_id");
    st.bind(1, orderIdsJson);
    while (st.step()) out[st.text(0)].paidCents = st.integer(1);
  }
  {
    // Every refund of these orders, newest first per order as latestRefund orders them.
    auto st = conn.prepare(std::string(kRefundColumns) +
        "WHERE order_id IN (SELECT value FROM json_each(?)) ORDER BY order_id, created_ms DESC, rowid DESC");
    st.bind(1, orderIdsJson);
    // Rows come newest first within each order, so the first refund seen becomes latestRefund,
    // whatever its state. Indexes follow kRefundColumns: 1 is the order, 3 the amount and 5 the
    // state.
    while (st.step()) {
      auto& sums = out[st.text(1)];
      if (st.text(5) == "succeeded") sums.refundedCents += st.integer(3);
      if (!sums.latestRefund) sums.latestRefund = refundOf(st);
    }
  }
  return out;
}

std::map<std::string, std::int64_t> orderStamps(store::Connection& conn, const std::string& orderIdsJson) {
  std::map<std::string, std::int64_t> out;
  auto st = conn.prepare("SELECT order_id, stamp FROM payment_order_stamps WHERE order_id IN (SELECT value FROM json_each(?))");
  st.bind(1, orderIdsJson);
  while (st.step()) out.emplace(st.text(0), st.integer(1));
  return out;
}

}  // namespace orvex::payments
