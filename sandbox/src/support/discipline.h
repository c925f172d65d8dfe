// The worker's discipline record (penalties the back office books, "P" + digits) and the
// reviews hidden after an upheld review appeal. Both are read by the workspace record and
// changed only through the support desk's answer to an appeal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"

namespace orvex::support {

void migrateDiscipline(store::Database& db);

// {id, title, result, reason, at, appealable}, newest first. A penalty can be appealed once,
// and not after it was revoked.
http::Json disciplineOf(store::Connection& conn, store::AccountId workerId);
// The back office books a penalty: {title, result, reason, appealable?}.
http::Result<http::Json> bookDiscipline(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                        std::int64_t nowMs);
bool ownsDiscipline(store::Connection& conn, store::AccountId workerId, std::string_view id);
bool disciplineAppealable(store::Connection& conn, store::AccountId workerId, std::string_view id);
void revokeDiscipline(store::Connection& conn, std::string_view id, std::string_view requestId, std::int64_t nowMs);

// Whether a player reviewed an order this worker served.
bool reviewedFor(store::Connection& conn, store::AccountId workerId, std::string_view orderId);
void hideReview(store::Connection& conn, store::AccountId workerId, std::string_view orderId,
                std::string_view requestId, std::int64_t nowMs);
// Marks the worker's own review list: hidden reviews carry `hidden` and `appeal`.
void markHiddenReviews(store::Connection& conn, store::AccountId workerId, http::Json& reviews);

}  // namespace orvex::support
