/*
 * Wires the sandbox service together: parsing the command line into Options, building the store
 * and every area in dependency order, migrating and optionally seeding, registering routes, and
 * opening the HTTP and TLS listeners. The constructor does all data preparation and routing, so
 * start() only wraps the finished router in a pipeline and opens ports. reset() rebuilds the
 * database and reruns the same preparation used at construction, with faults and clock restarted
 * first.
 */
#include "app/app.h"

#include <cstdlib>
#include <filesystem>

#include "alerts/alerts.h"
#include "dev/dev.h"
#include "seed/hall_seed.h"
#include "seed/market_seed.h"
#include "seed/seed.h"
#include "workbench/qualification.h"

namespace orvex {

const char* const kUsage =
    "usage: orvex-sandbox [--sandbox] [--seed] [--port N] [--db PATH|:memory:] [--releases DIR]\n"
    "                     [--tls-port N --tls-cert FILE --tls-key FILE] [--min-windows-version X.Y.Z]\n"
    "                     [--allow-origin ORIGIN]... [--seed-services N] [--seed-workers N]\n";

// XDG_DATA_HOME wins, then HOME/.local/share, then the working directory, and an empty variable
// counts as unset. With HOME=/home/a and no XDG value, the result is
// /home/a/.local/share/orvex-sandbox/sandbox.db.
std::string defaultDatabasePath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg) base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".local/share";
  else base = ".";
  return (base / "orvex-sandbox" / "sandbox.db").string();
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  // Accepts only a decimal string that strtol reads to its end and that lies in 0..65535. For
  // example, 80x fails because end stops at the x.
  auto number = [&](const std::string& flag, const char* text, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 0 || v > 65535) {
      error = flag + " needs a port number";
      return false;
    }
    out = static_cast<int>(v);
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument by advancing i, so the loop skips it. When argv has no next
    // argument, it records an error and yields null.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--sandbox") o.sandbox = true;
    else if (arg == "--seed") o.seed = true;
    else if (arg == "--port") {
      auto v = value();
      if (!v || !number(arg, v, o.port)) return false;
    } else if (arg == "--tls-port") {
      auto v = value();
      if (!v || !number(arg, v, o.tlsPort)) return false;
    } else if (arg == "--seed-services" || arg == "--seed-workers") {
      auto v = value();
      if (!v) return false;
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      // Both seed generators share the 0..5000 range.
      if (*end != '\0' || n < 0 || n > 5000) {
        error = arg + " needs a count from 0 to 5000";
        return false;
      }
      (arg == "--seed-services" ? o.seedServices : o.seedWorkers) = static_cast<int>(n);
    } else if (arg == "--db" || arg == "--releases" || arg == "--tls-cert" || arg == "--tls-key" ||
               arg == "--min-windows-version" || arg == "--allow-origin") {
      auto v = value();
      if (!v) return false;
      if (arg == "--db") o.db = v;
      else if (arg == "--releases") o.releases = v;
      else if (arg == "--tls-cert") o.tlsCert = v;
      else if (arg == "--tls-key") o.tlsKey = v;
      else if (arg == "--allow-origin") o.allowOrigins.emplace_back(v);
      else {
        // Only this value is validated here; paths and origins are taken as given.
        if (!releases::parseVersion(v)) {
          error = "--min-windows-version needs a version such as 0.3.65";
          return false;
        }
        o.minWindowsVersion = v;
      }
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  // Checked after the loop, so flag order does not matter. The default tlsPort of -1 needs no
  // files, but an explicit 0 does.
  if (o.tlsPort >= 0 && (o.tlsCert.empty() || o.tlsKey.empty())) {
    error = "--tls-port needs --tls-cert and --tls-key";
    return false;
  }
  return true;
}

// Construction follows dependencies: WriteOnce and Auth come before Market, which takes both, and
// all data preparation runs before any route exists.
App::App(Options options) : options_(std::move(options)) {
  std::string path = options_.db.empty() ? defaultDatabasePath() : options_.db;
  // The in-memory database has no file, so no folder is created for it.
  if (path != ":memory:") {
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
  }
  db_ = store::Database::open(path);
  writeOnce_ = std::make_unique<http::WriteOnce>(*db_, clock_);
  auth_ = std::make_unique<auth::Auth>(*db_, clock_, options_.sandbox);
  content_ = std::make_unique<content::Content>(*db_, options_.sandbox);
  releases_ = std::make_unique<releases::Releases>(*db_, options_.releases, options_.minWindowsVersion);
  market_ = std::make_unique<market::Market>(*db_, clock_, *auth_, *writeOnce_, options_.sandbox);
  // Migration and seeding finish before any handler is registered.
  prepareData();

  dev::registerHealth(router_, options_.sandbox, clock_);
  auth_->registerRoutes(router_);
  content_->registerRoutes(router_);
  releases_->registerRoutes(router_);
  market_->registerRoutes(router_);
  alerts::registerRoutes(router_, *db_, *auth_, clock_);
  workbench::registerRoutes(router_, *db_, clock_, *auth_, *market_);
  // Dev routes, including the reset and timer-sweep hooks, are added only in sandbox mode.
  if (options_.sandbox) {
    auth_->registerDevRoutes(router_);
    content_->registerDevRoutes(router_);
    releases_->registerDevRoutes(router_);
    market_->registerDevRoutes(router_);
    // The sweep hook runs the market timers against the sandbox clock's current time.
    dev::registerDevRoutes(router_, {clock_, faults_, [this] { reset(); },
                                     [this] { market_->timers().sweepIfDue(clock_.nowMs()); }});
  }
}

App::~App() { stop(); }

// Migrations run first in this fixed order. The seeders follow, and seedMarket needs the accounts
// from seedAll. Releases load last, with or without seeding.
void App::prepareData() {
  writeOnce_->migrate();
  auth_->migrate();
  content_->migrate();
  market_->migrate();
  if (options_.seed) {
    seed::seedAll(*db_, *auth_, *content_);
    seed::seedMarket(*db_, clock_, *auth_, *market_);
    seed::seedHall(*db_, clock_, *auth_, *market_, {options_.seedServices, options_.seedWorkers});
  }
  releases_->load();
}

void App::reset() {
  // Every reset step runs inside rebuild, so faults, clock and data restart together.
  db_->rebuild([this] {
    faults_.clear();
    // Seeded times are laid out around the clock, so it goes back first.
    clock_.reset();
    prepareData();
  });
}

// The pipeline and server are built only here, so routes added through router() before start() are
// included.
bool App::start(std::string& error) {
  http::ServerOptions so;
  so.port = options_.port;
  so.tlsPort = options_.tlsPort;
  so.tlsCert = options_.tlsCert;
  so.tlsKey = options_.tlsKey;
  so.maxBodyBytes = options_.maxBodyBytes;
  so.threads = options_.threads;
  so.extraOrigins = options_.allowOrigins;
  pipeline_ = std::make_unique<http::Pipeline>(router_, faults_, so.extraOrigins);
  server_ = std::make_unique<http::Server>(*pipeline_, so);
  if (!server_->start(error)) return false;
  // The origins use the ports the server reports after starting, not the configured ones. An empty
  // TLS origin is passed when no TLS listener is running.
  market_->payments().setProviderPages(
      "http://127.0.0.1:" + std::to_string(server_->port()),
      server_->tlsPort() > 0 ? "https://127.0.0.1:" + std::to_string(server_->tlsPort()) : std::string());
  market_->realname().setScanOrigin("http://127.0.0.1:" + std::to_string(server_->port()));
  return true;
}

// Does nothing when start() never built a server, which is what the destructor relies on.
void App::stop() {
  if (server_) server_->stop();
}

void App::wait() {
  if (server_) server_->wait();
}

}  // namespace orvex
