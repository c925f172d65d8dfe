// The whole service put together: store, areas, pipeline and listeners. main() and the
// tests both run exactly this.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "clock/clock.h"
#include "content/content.h"
#include "http/faults.h"
#include "http/server.h"
#include "http/write_once.h"
#include "market/market.h"
#include "releases/releases.h"
#include "store/store.h"

namespace orvex {

struct Options {
  int port = 8780;
  std::string db;  // empty: the default file in the user's data folder
  bool seed = false;
  int seedServices = 0;  // generated catalog on top of the seed, for measuring
  int seedWorkers = 0;
  bool sandbox = false;
  std::string releases;
  int tlsPort = -1;
  std::string tlsCert;
  std::string tlsKey;
  std::optional<std::string> minWindowsVersion;
  std::vector<std::string> allowOrigins;
  // Uploads travel as Base64 inside JSON (4/3 of the file): a 10 MiB application proof, or
  // 8 MiB of order evidence, with room for the rest of the body.
  size_t maxBodyBytes = 16 * 1024 * 1024;
  int threads = 48;
};

// Parses the command line; false with a message for unknown or malformed options.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
std::string defaultDatabasePath();
extern const char* const kUsage;

class App {
 public:
  explicit App(Options options);
  ~App();
  // Routes may still be added (tests add probes) until start().
  http::Router& router() { return router_; }
  bool start(std::string& error);
  void stop();
  void wait();
  int port() const { return server_ ? server_->port() : -1; }
  int tlsPort() const { return server_ ? server_->tlsPort() : -1; }

  Clock& clock() { return clock_; }
  store::Database& database() { return *db_; }
  auth::Auth& auth() { return *auth_; }
  http::WriteOnce& writeOnce() { return *writeOnce_; }
  http::Faults& faults() { return faults_; }
  market::Market& market() { return *market_; }
  const Options& options() const { return options_; }

 private:
  void prepareData();
  void reset();

  Options options_;
  Clock clock_;
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<http::WriteOnce> writeOnce_;
  std::unique_ptr<auth::Auth> auth_;
  std::unique_ptr<content::Content> content_;
  std::unique_ptr<releases::Releases> releases_;
  std::unique_ptr<market::Market> market_;
  http::Faults faults_;
  http::Router router_;
  std::unique_ptr<http::Pipeline> pipeline_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace orvex
