/*
 * Keeps each player's game profiles as one JSON array in a workspace record, edited through three
 * routes: upsert, set default and delete. Each route validates its own input and then hands an
 * edit callback to the shared change helper. That helper loads the array inside a transaction,
 * applies the edit, restores the one-default rule and writes the whole array back before
 * committing. Every successful response is the full list after the edit.
 */
#include "profiles/games.h"

#include <algorithm>

#include "market/caller.h"

namespace orvex::profiles {
namespace {

constexpr const char* kRecord = "game-profiles";
constexpr size_t kMaxProfiles = 10;
// These are the only server values a PUT accepts; an empty server is also allowed.
const char* const kServers[] = {"PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"};

// True only for 1 to max characters, each an ASCII letter, digit, underscore or hyphen; it checks
// both the path id and the UID.
bool plainId(std::string_view text, size_t max) {
  if (text.empty() || text.size() > max) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Exactly one default while any profile exists: the first one when none is marked.
void keepOneDefault(http::Json& list) {
  // Example: flags [false, true, true] become [false, true, false], and flags [false, false]
  // become [true, false]; an empty list stays empty.
  bool seen = false;
  for (auto& p : list) {
    if (p["isDefault"].get<bool>() && !seen) seen = true;
    else p["isDefault"] = false;
  }
  if (!seen && !list.empty()) list[0]["isDefault"] = true;
}

}  // namespace

void GameProfiles::registerRoutes(http::Router& router) {
  // One read-change-write of the list in one transaction.
  auto change = [this](http::Request& req, const std::function<http::Result<bool>(http::Json&)>& edit) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "user") return http::fail(403, "游戏档案只能在用户端管理");
    if (!plainId(req.param("id"), 64)) return http::fail(404, "游戏档案不存在");
    auto tx = db_.begin();
    // A missing record starts as an empty array, and a stored value that is not an array is
    // replaced by one, so every edit callback works on an array.
    auto list = workspace_.record(tx.connection(), caller->accountId(), "user", kRecord).value_or(http::Json::array());
    if (!list.is_array()) list = http::Json::array();
    auto edited = edit(list);
    // A failed edit returns before putRecord and commit, so this call writes nothing.
    if (!edited.ok()) return edited.failure();
    keepOneDefault(list);
    workspace_.putRecord(tx.connection(), caller->accountId(), "user", kRecord, list);
    tx.commit();
    return http::Response::json(list);
  };
  auto position = [](http::Json& list, const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const http::Json& p) { return p["id"] == id; });
  };

  router.put("/api/profiles/games/{id}", [change, position](http::Request& req) {
    http::Fields f(req.json);
    std::string nick = f.text("nick", {.label = "游戏昵称", .maxChars = 40});
    std::string uid = f.text("uid", {.label = "游戏 UID", .maxChars = 40});
    std::string server = f.text("server", {.label = "游戏区服", .maxChars = 20});
    // An empty UID or server passes both checks, so either field may be left blank.
    f.require(uid.empty() || plainId(uid, 40), "uid", "游戏 UID 只能包含字母、数字、_ 和 -");
    f.require(server.empty() || std::find(std::begin(kServers), std::end(kServers), server) != std::end(kServers),
              "server", "游戏区服不在可选范围内");
    if (!f.ok()) return f.failure();
    std::string id = req.param("id");
    return change(req, [&](http::Json& list) -> http::Result<bool> {
      auto it = position(list, id);
      if (it == list.end()) {
        // The cap applies only to new ids; updating one of the ten stored profiles is still
        // allowed.
        if (list.size() >= kMaxProfiles) return http::fail(409, "最多保存 10 个游戏档案");
        list.push_back({{"id", id}, {"nick", nick}, {"uid", uid}, {"server", server}, {"isDefault", false}});
      } else {
        (*it)["nick"] = nick;
        (*it)["uid"] = uid;
        (*it)["server"] = server;
      }
      return true;
    });
  });

  router.post("/api/profiles/games/{id}/default", [change, position](http::Request& req) {
    std::string id = req.param("id");
    return change(req, [&](http::Json& list) -> http::Result<bool> {
      auto it = position(list, id);
      if (it == list.end()) return http::fail(404, "游戏档案不存在");
      // Every flag is reassigned, so only the chosen profile is marked and keepOneDefault leaves
      // it unchanged.
      for (auto& p : list) p["isDefault"] = p["id"] == id;
      return true;
    });
  });

  router.del("/api/profiles/games/{id}", [change, position](http::Request& req) {
    std::string id = req.param("id");
    return change(req, [&](http::Json& list) -> http::Result<bool> {
      auto it = position(list, id);
      if (it == list.end()) return http::fail(404, "游戏档案不存在");
      // Deleting the default leaves no profile marked; keepOneDefault in change then makes the
      // first remaining profile the default.
      list.erase(it);
      return true;
    });
  });
}

}  // namespace orvex::profiles
