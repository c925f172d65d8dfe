/*
 * Answers per-owner ledger questions about many orders with one query each. orderAmounts sums
 * amounts per order and account kind, and ordersWithLines gives the set of orders the owner has
 * any line on.
 */
#include "ledger/order_amounts.h"

namespace orvex::ledger {

std::map<std::pair<std::string, std::string>, std::int64_t> orderAmounts(store::Connection& conn,
                                                                         const std::string& orderIdsJson,
                                                                         std::string_view owner) {
  // json_each expands the JSON array bound as the first parameter into the id list, so any number
  // of ids uses one statement. An order with no lines for this owner yields no row.
  auto st = conn.prepare(
      "SELECT j.order_id, a.kind, SUM(l.cents) FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
      "JOIN ledger_accounts a ON a.id = l.account_id "
      "WHERE j.order_id IN (SELECT value FROM json_each(?)) AND a.owner = ? GROUP BY j.order_id, a.kind");
  st.bind(1, orderIdsJson).bind(2, owner);
  std::map<std::pair<std::string, std::string>, std::int64_t> out;
  while (st.step()) out[{st.text(0), st.text(1)}] = st.integer(2);
  return out;
}

std::set<std::string> ordersWithLines(store::Connection& conn, std::string_view owner) {
  // DISTINCT lists each order once however many lines or kinds it has, and journals without an
  // order are left out.
  auto st = conn.prepare(
      "SELECT DISTINCT j.order_id FROM ledger_accounts a JOIN ledger_lines l ON l.account_id = a.id "
      "JOIN ledger_journals j ON j.id = l.journal_id WHERE a.owner = ? AND j.order_id IS NOT NULL");
  st.bind(1, owner);
  std::set<std::string> out;
  while (st.step()) out.insert(st.text(0));
  return out;
}

}  // namespace orvex::ledger
