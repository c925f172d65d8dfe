// The catalog: services (one category each) with their packages, terms and surcharges, and
// the category list. Prices are stored in cents and given in yuan where the wire says so.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"
#include "workers/workers.h"

namespace orvex::catalog {

struct Package {
  std::string name;
  std::int64_t priceCents = 0;
  std::int64_t hours = 1;
  std::string billingUnit = "hour";  // "item": counted in pieces
  bool oncePerDay = false;
  bool enabled = true;
};

struct Terms {
  std::string standard;
  std::string notice;
  std::string refundPolicy;
  std::int64_t rushCents = 0;
  std::map<std::string, std::int64_t> tierCents;  // worker level ("S级") -> surcharge per unit
};

struct Service {
  std::string id;
  std::string name;
  std::string category;
  std::string description;
  std::string image;  // packaged asset name or "catalog-cover:" + id
  std::vector<std::string> tags;
  std::optional<double> rating;
  std::int64_t orderCount = 0;
  Terms terms;
  std::vector<Package> packages;
  bool listed = true;
};

class Catalog {
 public:
  Catalog(store::Database& db, auth::Auth& auth, workers::Workers& workers);
  void migrate();
  void registerRoutes(http::Router& router);

  void putCategory(store::Connection& conn, std::string_view name, int position);
  // Replaces the service and its packages.
  void putService(store::Connection& conn, const Service& service, int position);
  // The picture behind an image "catalog-cover:" + id.
  void putCover(store::Connection& conn, std::string_view serviceId, std::string_view contentType,
                std::string_view bytes);
  std::optional<Service> find(store::Connection& conn, std::string_view id);
  http::Json list(store::Connection& conn);

 private:
  store::Database& db_;
  auth::Auth& auth_;
  workers::Workers& workers_;
};

}  // namespace orvex::catalog
