/*
 * Carries out the three remembered-login operations, each inside in_frame: take the environment's
 * lock, refuse once the lock is broken, ask for the data folder and run the store operation on the
 * store file there. Each returns a JSON object for the page or the store's error message.
 * save_arguments pulls the username and password from a save call's arguments.
 */
#include <exception>

#include "login_store/login_store.h"

namespace orvex::login_store {
namespace {

using Outcome = Result<nlohmann::json>;

// Lock, data folder, store operation; an exception escaping the operation is an
// internal fault and breaks the lock for the rest of the process.
template <class Op>
Outcome in_frame(StoreEnvironment& env, Op&& op) {
  // One mutex per environment serialises load, save and clear across threads.
  std::lock_guard guard(env.lock.mutex);
  // broken never resets, so after one escaped exception every later call fails with kBusy.
  if (env.lock.broken) return Outcome::fail(message::kBusy);
  try {
    // A missing provider, nullopt and an empty path all count as having no data folder.
    auto folder = env.data_folder ? env.data_folder() : std::nullopt;
    if (!folder || folder->empty()) return Outcome::fail(message::kNoDataFolder);
    // An exception from data_folder is inside the try too, so it also breaks the lock.
    return op(*folder / kFileName);
  } catch (...) {
    env.lock.broken = true;
    return Outcome::fail(message::kBusy);
  }
}

}  // namespace

Result<nlohmann::json> load_remembered_login(StoreEnvironment& env) {
  return in_frame(env, [&](const std::filesystem::path& file) {
    auto r = load(env.parts, file);
    if (!r) return Outcome::fail(r.error);
    // With nothing stored, credentials is sent as JSON null rather than left out.
    nlohmann::json credentials = nullptr;
    if (*r.value) credentials = {{"username", (*r.value)->username}, {"password", (*r.value)->password}};
    return Outcome::ok({{"supported", true}, {"credentials", std::move(credentials)}});
  });
}

Result<nlohmann::json> save_remembered_login(StoreEnvironment& env, const Credentials& pair) {
  return in_frame(env, [&](const std::filesystem::path& file) {
    auto r = save(env.parts, file, pair);
    return r ? Outcome::ok({{"saved", true}}) : Outcome::fail(r.error);
  });
}

Result<nlohmann::json> clear_remembered_login(StoreEnvironment& env) {
  return in_frame(env, [&](const std::filesystem::path& file) {
    auto r = clear(env.parts, file);
    return r ? Outcome::ok({{"cleared", true}}) : Outcome::fail(r.error);
  });
}

std::optional<Credentials> save_arguments(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto u = args.find("username");
  auto p = args.find("password");
  // Extra fields are ignored; both fields must be JSON strings, and empty strings pass here.
  if (u == args.end() || p == args.end() || !u->is_string() || !p->is_string()) return std::nullopt;
  return Credentials{u->get<std::string>(), p->get<std::string>()};
}

}  // namespace orvex::login_store
