/*
 * Stores the service catalog and turns it into the JSON the client lists. putCategory, putService
 * and putCover write categories, services with their packages, and cover pictures, each as an
 * upsert on the caller's connection. Reads go through kServiceColumns and serviceOf, which decodes
 * one service row and loads its packages with a second query; only listed services are read. list
 * adds yuan prices derived from enabled packages and an online count from workers. The routes give
 * that list, the category names and the stored cover bytes to signed-in callers.
 */
#include "catalog/catalog.h"

#include "market/caller.h"

namespace orvex::catalog {
namespace {

// Version 1 holds categories, services and packages; version 2 adds one cover picture per service
// id. Tags and terms are JSON text columns, ratings are whole tenths, and packages are deleted
// along with their service.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE catalog_categories (
        name     TEXT PRIMARY KEY,
        position INTEGER NOT NULL
      ) STRICT;
      CREATE TABLE catalog_services (
        id          TEXT PRIMARY KEY,
        position    INTEGER NOT NULL,
        name        TEXT NOT NULL,
        category    TEXT NOT NULL REFERENCES catalog_categories (name),
        description TEXT NOT NULL,
        image       TEXT NOT NULL,
        tags        TEXT NOT NULL DEFAULT '[]',
        rating_tenths INTEGER,
        order_count INTEGER NOT NULL DEFAULT 0,
        terms       TEXT NOT NULL,
        listed      INTEGER NOT NULL DEFAULT 1
      ) STRICT;
      CREATE TABLE catalog_packages (
        service_id   TEXT NOT NULL REFERENCES catalog_services (id) ON DELETE CASCADE,
        position     INTEGER NOT NULL,
        name         TEXT NOT NULL,
        price_cents  INTEGER NOT NULL CHECK (price_cents >= 0),
        hours        INTEGER NOT NULL CHECK (hours >= 1),
        billing_unit TEXT NOT NULL,
        once_per_day INTEGER NOT NULL DEFAULT 0,
        enabled      INTEGER NOT NULL DEFAULT 1,
        PRIMARY KEY (service_id, name)
      ) STRICT;
    )sql"},
    {2, R"sql(
      CREATE TABLE catalog_covers (
        service_id   TEXT PRIMARY KEY,
        content_type TEXT NOT NULL,
        bytes        BLOB NOT NULL
      ) STRICT;
    )sql"},
};

// Writes Terms as the JSON kept in the terms column; termsOf reads the same keys back.
http::Json termsColumn(const Terms& t) {
  http::Json tiers = http::Json::object();
  for (const auto& [level, cents] : t.tierCents) tiers[level] = cents;
  return {{"standard", t.standard}, {"notice", t.notice}, {"refundPolicy", t.refundPolicy},
          {"rushCents", t.rushCents}, {"tierCents", tiers}};
}

// Missing keys fall back to empty text and 0 cents, and a tier whose value is not an integer is
// dropped. For example, {"tierCents":{"S级":500,"A级":"x"}} keeps only S级 at 500.
Terms termsOf(const http::Json& j) {
  Terms t;
  t.standard = j.value("standard", "");
  t.notice = j.value("notice", "");
  t.refundPolicy = j.value("refundPolicy", "");
  t.rushCents = j.value("rushCents", std::int64_t{0});
  if (auto it = j.find("tierCents"); it != j.end() && it->is_object())
    for (const auto& [level, cents] : it->items())
      if (cents.is_number_integer()) t.tierCents[level] = cents.get<std::int64_t>();
  return t;
}

// Returns packages in stored position order, ties broken by name; disabled packages are included.
std::vector<Package> packagesOf(store::Connection& conn, std::string_view serviceId) {
  auto st = conn.prepare(
      "SELECT name, price_cents, hours, billing_unit, once_per_day, enabled FROM catalog_packages "
      "WHERE service_id = ? ORDER BY position, name");
  st.bind(1, serviceId);
  std::vector<Package> out;
  while (st.step())
    out.push_back({st.text(0), st.integer(1), st.integer(2), st.text(3), st.integer(4) != 0, st.integer(5) != 0});
  return out;
}

// The column order here fixes the indexes serviceOf reads, so the two change together. The
// trailing space lets callers append a WHERE clause.
constexpr const char* kServiceColumns =
    "SELECT id, name, category, description, image, tags, rating_tenths, order_count, terms, listed FROM catalog_services ";

// Reads the current row of st, then packagesOf runs another query on conn while st is still open.
// Tags that are not strings are skipped, and a NULL rating_tenths leaves rating empty; 47 tenths
// becomes 4.7.
Service serviceOf(store::Connection& conn, store::Statement& st) {
  Service s;
  s.id = st.text(0);
  s.name = st.text(1);
  s.category = st.text(2);
  s.description = st.text(3);
  s.image = st.text(4);
  for (const auto& t : market::parseColumn(st.text(5), http::Json::array()))
    if (t.is_string()) s.tags.push_back(t.get<std::string>());
  if (!st.isNull(6)) s.rating = static_cast<double>(st.integer(6)) / 10.0;
  s.orderCount = st.integer(7);
  s.terms = termsOf(market::parseColumn(st.text(8), http::Json::object()));
  s.listed = st.integer(9) != 0;
  s.packages = packagesOf(conn, s.id);
  return s;
}

}  // namespace

Catalog::Catalog(store::Database& db, auth::Auth& auth, workers::Workers& workers)
    : db_(db), auth_(auth), workers_(workers) {}

void Catalog::migrate() { db_.migrate("catalog", kMigrations); }

// Inserts a category, or moves an existing one to the new position.
void Catalog::putCategory(store::Connection& conn, std::string_view name, int position) {
  conn.prepare("INSERT INTO catalog_categories (name, position) VALUES (?, ?) "
               "ON CONFLICT (name) DO UPDATE SET position = excluded.position")
      .bind(1, name)
      .bind(2, position)
      .run();
}

// Upserts the service row by id, then deletes and re-inserts its packages with positions 0, 1, 2,
// ... in vector order. The delete is needed because the upsert updates the row in place and never
// triggers the ON DELETE CASCADE. The rating is rounded half up to tenths: 4.7 gives 47.5 and is
// stored as 47, while 4.75 gives 48. category references catalog_categories, so where foreign keys
// are enforced, putCategory for that name comes first.
void Catalog::putService(store::Connection& conn, const Service& s, int position) {
  http::Json tags = http::Json::array();
  for (const auto& t : s.tags) tags.push_back(t);
  auto st = conn.prepare(
      "INSERT INTO catalog_services (id, position, name, category, description, image, tags, rating_tenths, order_count, "
      "terms, listed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (id) DO UPDATE SET position = excluded.position, name = excluded.name, "
      "category = excluded.category, description = excluded.description, image = excluded.image, "
      "tags = excluded.tags, rating_tenths = excluded.rating_tenths, order_count = excluded.order_count, terms = excluded.terms, "
      "listed = excluded.listed");
  st.bind(1, s.id).bind(2, position).bind(3, s.name).bind(4, s.category).bind(5, s.description).bind(6, s.image);
  st.bind(7, tags.dump());
  // Ratings have one decimal; kept in tenths.
  if (s.rating) st.bind(8, static_cast<std::int64_t>(*s.rating * 10.0 + 0.5));
  else st.bind(8, nullptr);
  st.bind(9, s.orderCount).bind(10, termsColumn(s.terms).dump()).bind(11, s.listed);
  st.run();
  conn.prepare("DELETE FROM catalog_packages WHERE service_id = ?").bind(1, s.id).run();
  int i = 0;
  for (const auto& p : s.packages)
    conn.prepare("INSERT INTO catalog_packages (service_id, position, name, price_cents, hours, billing_unit, "
                 "once_per_day, enabled) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, s.id)
        .bind(2, i++)
        .bind(3, p.name)
        .bind(4, p.priceCents)
        .bind(5, p.hours)
        .bind(6, p.billingUnit)
        .bind(7, p.oncePerDay)
        .bind(8, p.enabled)
        .run();
}

// Upserts by service id. The content type is stored as passed, and the covers route sends it back
// unchanged.
void Catalog::putCover(store::Connection& conn, std::string_view serviceId, std::string_view contentType,
                       std::string_view bytes) {
  conn.prepare("INSERT INTO catalog_covers (service_id, content_type, bytes) VALUES (?, ?, ?) "
               "ON CONFLICT (service_id) DO UPDATE SET content_type = excluded.content_type, bytes = excluded.bytes")
      .bind(1, serviceId)
      .bind(2, contentType)
      .bindBlob(3, bytes)
      .run();
}

// A service that exists but is not listed is treated as absent.
std::optional<Service> Catalog::find(store::Connection& conn, std::string_view id) {
  auto st = conn.prepare(std::string(kServiceColumns) + "WHERE id = ? AND listed = 1");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return serviceOf(conn, st);
}

// All listed service rows are read first, inside the block, and the JSON is built afterwards from
// the collected vector.
http::Json Catalog::list(store::Connection& conn) {
  std::vector<Service> services;
  {
    // Listed services only, by position then id.
    auto st = conn.prepare(std::string(kServiceColumns) + "WHERE listed = 1 ORDER BY position, id");
    while (st.step()) services.push_back(serviceOf(conn, st));
  }
  http::Json out = http::Json::array();
  for (const auto& s : services) {
    http::Json packages = http::Json::array();
    std::optional<std::int64_t> first, lowest;
    for (const auto& p : s.packages) {
      packages.push_back({{"name", p.name},
                          {"price", market::yuan(p.priceCents)},
                          {"hours", p.hours},
                          {"billingUnit", p.billingUnit},
                          {"oncePerDay", p.oncePerDay},
                          {"enabled", p.enabled}});
      // Disabled packages are still shown in packages but affect neither price.
      if (!p.enabled) continue;
      // price is the first enabled package in position order, and startingPrice is the cheapest
      // enabled one. With enabled packages at 5000 then 4000 cents, price is yuan(5000) and
      // startingPrice is yuan(4000). With no enabled package, both fall back to 0 cents.
      if (!first) first = p.priceCents;
      if (!lowest || p.priceCents < *lowest) lowest = p.priceCents;
    }
    // After these four keys, each tier adds one more key: level "S级" at 500 cents becomes "tierS级"
    // holding yuan(500).
    http::Json terms = {{"standard", s.terms.standard},
                        {"notice", s.terms.notice},
                        {"refundPolicy", s.terms.refundPolicy},
                        {"rush", market::yuan(s.terms.rushCents)}};
    // One surcharge per worker level, named "tier" + the level exactly as workers carry it.
    for (const auto& [level, cents] : s.terms.tierCents) terms["tier" + level] = market::yuan(cents);
    http::Json tags = http::Json::array();
    for (const auto& t : s.tags) tags.push_back(t);
    // rating is JSON null when unset, and online is asked of workers by the service's category,
    // not its id.
    out.push_back({{"id", s.id},
                   {"name", s.name},
                   {"service", s.category},
                   {"description", s.description},
                   {"image", s.image},
                   {"tags", tags},
                   {"rating", s.rating ? http::Json(*s.rating) : http::Json()},
                   {"price", market::yuan(first.value_or(0))},
                   {"startingPrice", market::yuan(lowest.value_or(0))},
                   {"online", workers_.onlineFor(conn, s.category)},
                   {"orderCount", s.orderCount},
                   {"terms", terms},
                   {"packages", packages}});
  }
  return out;
}

void Catalog::registerRoutes(http::Router& router) {
  router.get("/api/catalog", [this](http::Request& req) {
    // The listing needs a full caller through market::callerOf; the covers route needs only a
    // session.
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    return http::Response::json(list(*conn));
  });

  // Read as a file by signed-in clients (bearer token, no workspace header).
  router.get("/api/catalog/covers/{id}", [this](http::Request& req) {
    auto session = auth_.authenticate(req);
    if (!session.ok()) return session.failure();
    auto conn = db_.lease();
    auto st = conn->prepare("SELECT content_type, bytes FROM catalog_covers WHERE service_id = ?");
    // Any id string is bound as a query parameter; an id with no stored cover answers 404.
    st.bind(1, req.param("id"));
    if (!st.step()) return http::fail(404, "图片不存在");
    auto res = http::Response::bytes(st.blob(1), st.text(0));
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return res;
  });

  router.get("/api/catalog/categories", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    // Names only, in position order, then by name.
    auto st = conn->prepare("SELECT name FROM catalog_categories ORDER BY position, name");
    http::Json out = http::Json::array();
    while (st.step()) out.push_back({{"name", st.text(0)}});
    return http::Response::json(out);
  });
}

}  // namespace orvex::catalog
