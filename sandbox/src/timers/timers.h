// Timed events as due rows: payment and invitation expiry, reservations, automatic
// acceptance, income maturing, refunds. Nothing runs on a background thread; the rows are
// swept inside the transaction that touches them and by the clock control, so moving the
// service clock moves the world the same way every time.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace orvex::timers {

struct Due {
  std::int64_t id = 0;
  std::string kind;
  std::string subject;
  std::int64_t dueMs = 0;
};

class Timers {
 public:
  explicit Timers(store::Database& db);
  void migrate();

  // Each kind has one handler; it runs in the sweeping transaction and decides itself whether
  // the event still applies (the order may have moved on since it was scheduled).
  using Handler = std::function<void(store::Connection&, const Due&, std::int64_t nowMs)>;
  void on(std::string kind, Handler handler) { handlers_[std::move(kind)] = std::move(handler); }

  // One row per (kind, subject): scheduling again moves the due time.
  void schedule(store::Connection& conn, std::string_view kind, std::string_view subject, std::int64_t dueMs);
  void cancel(store::Connection& conn, std::string_view kind, std::string_view subject);
  std::optional<std::int64_t> dueAt(store::Connection& conn, std::string_view kind, std::string_view subject);

  // Runs every row due by `nowMs`, oldest first, including rows that handlers schedule for a
  // time already past. Answers how many ran.
  int sweep(store::Connection& conn, std::int64_t nowMs);
  // Cheap test for readers: only when something is due do they open a write transaction.
  bool anyDue(store::Connection& conn, std::int64_t nowMs);
  // Opens its own write transaction when something is due.
  void sweepIfDue(std::int64_t nowMs);

 private:
  store::Database& db_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace orvex::timers
