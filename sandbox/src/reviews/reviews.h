// Public reviews: what players wrote on accepted orders, readable by anyone signed in, per
// catalog service or per worker who served the order.
#pragma once
#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::reviews {

class PublicReviews {
 public:
  PublicReviews(store::Database& db, auth::Auth& auth);
  void registerRoutes(http::Router& router);

  http::Json forService(store::Connection& conn, std::string_view serviceId);
  http::Json forWorker(store::Connection& conn, store::AccountId workerId);

 private:
  store::Database& db_;
  auth::Auth& auth_;
};

}  // namespace orvex::reviews
