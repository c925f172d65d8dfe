/*
 * Stores the published play menu in one table and serves it back in publication order. put writes
 * one entry at a given position and turns its plays into JSON text. list reads every entry,
 * ordered by position and then id, and parses that text back. The GET route requires an
 * authenticated caller and answers with list on a read connection. migrate creates the table, so
 * it must run before put or list.
 */
#include "playbook/playbook.h"

#include "market/caller.h"

namespace orvex::playbook {
namespace {

const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE playbook_entries (
        id          TEXT PRIMARY KEY,
        position    INTEGER NOT NULL,
        name        TEXT NOT NULL,
        service     TEXT NOT NULL,
        image       TEXT NOT NULL DEFAULT '',
        description TEXT NOT NULL DEFAULT '',
        plays       TEXT NOT NULL DEFAULT '[]'
      ) STRICT;
    )sql"},
};

// Only the fields a play actually has, so the client's inheritance rules see what is missing.
http::Json playJson(const Play& p) {
  http::Json j = {{"id", p.id}, {"name", p.name}};
  if (!p.icon.empty()) j["icon"] = p.icon;
  if (!p.image.empty()) j["image"] = p.image;
  if (!p.images.empty()) j["images"] = p.images;
  if (!p.description.empty()) j["description"] = p.description;
  if (!p.content.empty()) j["content"] = p.content;
  return j;
}

}  // namespace

Playbook::Playbook(store::Database& db, auth::Auth& auth) : db_(db), auth_(auth) {}

void Playbook::migrate() { db_.migrate("playbook", kMigrations); }

void Playbook::put(store::Connection& conn, const Entry& e, int position) {
  http::Json plays = http::Json::array();
  for (const auto& p : e.plays) plays.push_back(playJson(p));
  // This is an upsert keyed on id: republishing an entry overwrites every column, its position
  // included, so calling put again with a new position moves the entry instead of duplicating it.
  conn.prepare("INSERT INTO playbook_entries (id, position, name, service, image, description, plays) "
               "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET position = excluded.position, "
               "name = excluded.name, service = excluded.service, image = excluded.image, "
               "description = excluded.description, plays = excluded.plays")
      .bind(1, e.id)
      .bind(2, position)
      .bind(3, e.name)
      .bind(4, e.service)
      .bind(5, e.image)
      .bind(6, e.description)
      .bind(7, plays.dump())
      .run();
}

http::Json Playbook::list(store::Connection& conn) {
  // Entries that share a position fall back to id order, so they still come out in a stable order.
  auto st = conn.prepare("SELECT id, name, service, image, description, plays FROM playbook_entries ORDER BY position, id");
  http::Json out = http::Json::array();
  // The plays text is parsed with an empty array as the fallback value, so each entry is still
  // answered with a plays field.
  while (st.step())
    out.push_back({{"id", st.text(0)},
                   {"name", st.text(1)},
                   {"service", st.text(2)},
                   {"image", st.text(3)},
                   {"description", st.text(4)},
                   {"plays", market::parseColumn(st.text(5), http::Json::array())}});
  return out;
}

void Playbook::registerRoutes(http::Router& router) {
  router.get("/api/playbook", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    // Any authenticated caller may read the menu; no workspace is checked here.
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    return http::Response::json(list(*conn));
  });
}

}  // namespace orvex::playbook
