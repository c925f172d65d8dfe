// Requests filed by players and workers (chat reports, appeals, qualification material,
// deduction appeals) and the support desk's replies. A reply moves `revision` on, so a reply
// written against an outdated copy is refused.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "clock/clock.h"
#include "finance/adjustments.h"
#include "http/http.h"
#include "store/store.h"
#include "workspace/workspace.h"

namespace orvex::support {

class Requests {
 public:
  Requests(store::Database& db, Clock& clock, auth::Auth& auth, finance::Adjustments& adjustments,
           workspace::Workspace& workspace);
  void migrate();
  void registerRoutes(http::Router& router);

  http::Result<http::Json> file(store::Connection& conn, store::AccountId accountId, std::string_view name,
                                std::string_view workspace, const http::Json& body, std::int64_t nowMs);
  // The support desk's answer: {reply, status?, revision?}.
  http::Result<http::Json> reply(store::Connection& conn, std::string_view id, const http::Json& body,
                                 std::int64_t nowMs);
  // A ticket the support desk opens for an account ("客服工单"); clients never file one.
  http::Json openTicket(store::Connection& conn, store::AccountId accountId, std::string_view name,
                        std::string_view workspace, std::string_view description, std::int64_t nowMs);
  http::Json listFor(store::Connection& conn, store::AccountId accountId);
  // The back office's list (every account's, or one account's).
  http::Json listAll(store::Connection& conn, std::optional<store::AccountId> accountId);
  // A request's attachment; with `owner`, only when the request is theirs.
  http::Response attachment(store::Connection& conn, std::string_view id, std::optional<store::AccountId> owner);

 private:
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  finance::Adjustments& adjustments_;
  workspace::Workspace& workspace_;
};

}  // namespace orvex::support
