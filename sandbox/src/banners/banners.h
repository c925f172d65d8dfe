// Banners of the hall carousel and the activity centre's cards: the same record shape in
// two placements, each with a revision that moves on every publication.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::banners {

struct Banner {
  std::string id;
  bool enabled = true;
  std::string title;
  std::string image;  // packaged asset name, "banner-image:" + 64 hex, or a data: URL
  std::string fit = "cover";
  std::string target;  // route such as "user/benefits"; empty: no button
  std::string label;
};

class Banners {
 public:
  Banners(store::Database& db, auth::Auth& auth);
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);

  // placement: "hall" or "activity". Replaces the whole list and moves the revision on.
  void publish(store::Connection& conn, std::string_view placement, const std::vector<Banner>& banners);
  http::Json answer(store::Connection& conn, std::string_view placement);
  // Stores uploaded image bytes under their SHA-256; answers the "banner-image:" reference.
  http::Result<std::string> putImage(store::Connection& conn, std::string_view contentType, std::string_view bytes);

 private:
  store::Database& db_;
  auth::Auth& auth_;
};

// Checks a banner record from outside; the message names the first problem.
http::Result<Banner> parseBanner(const http::Json& value);

}  // namespace orvex::banners
