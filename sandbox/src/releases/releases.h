// Client releases: the Windows release manifest and installer files published from a folder,
// and the minimum client version below which every request is answered 426.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"

namespace orvex::releases {

struct Version {
  long major = 0, minor = 0, patch = 0;
  std::string pre;  // empty for a release
};
std::optional<Version> parseVersion(std::string_view text);
int compare(const Version& a, const Version& b);

class Releases {
 public:
  Releases(store::Database& db, std::string folder, std::optional<std::string> minimum);
  // Loads the stored minimum (a command-line minimum wins and is stored).
  void load();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);
  std::optional<std::string> minimum() const;
  void setMinimum(std::optional<std::string> version);

 private:
  std::optional<http::Response> gate(const http::Request& req) const;
  http::Response manifest(const http::Request& req) const;
  http::Response file(const http::Request& req) const;

  store::Database& db_;
  std::string folder_;
  std::optional<std::string> initialMinimum_;
  mutable std::mutex mutex_;
  std::optional<Version> minimum_;
  std::string minimumText_;
};

}  // namespace orvex::releases
