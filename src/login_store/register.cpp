// The three remembered-login commands on the bridge: argument check and access policy on the UI
// thread, store work off it under the store lock, answer posted back to the UI thread. Store work
// runs on one serial queue, so a save followed by a clear always ends with nothing stored.
#include "bridge/bridge.h"
#include "login_store/login_store.h"
#include "platform/platform.h"
#include "platform/serial_queue.h"

namespace orvex::login_store {
namespace {

struct Shared {
  StoreLock lock;
  std::string entropy;
  platform::Platform* platform = nullptr;  // UI thread only
  std::shared_ptr<platform::SerialQueue> queue;
  navigation::Trust trust;
};

using Operation = std::function<Result<nlohmann::json>(StoreEnvironment&)>;

void run_store_command(const std::shared_ptr<Shared>& shared, const bridge::Invocation& call,
                       bridge::Respond respond, Operation op) {
  if (auto refused = bridge::check_login_access(call.window_label, call.url, shared->trust)) {
    return respond(bridge::Reply::error(*refused));
  }
  auto& system = *shared->platform;
  auto folder = system.user_data_dir();
  // The sealer and the files belong to the platform, which waits for its workers before it goes.
  shared->queue->push([shared, folder, sealer = std::shared_ptr(system.sealer(folder.value_or(std::filesystem::path()))),
                       files = &system.files(), link = system.ui_link(), respond = std::move(respond),
                       op = std::move(op)] {
    StoreEnvironment env{shared->lock, [&folder] { return folder; }, StoreParts{*sealer, *files, shared->entropy}};
    auto outcome = op(env);
    auto reply = outcome ? bridge::Reply::value(std::move(*outcome.value)) : bridge::Reply::error(outcome.error);
    link->post([respond, reply = std::move(reply)]() mutable { respond(std::move(reply)); });
  });
}

}  // namespace

void register_commands(bridge::Dispatcher& dispatcher, const bridge::Services& services) {
  auto shared = std::make_shared<Shared>();
  shared->entropy = protection_entropy(services.app_id);
  shared->platform = services.platform;
  shared->queue = std::make_shared<platform::SerialQueue>(*services.platform);
  shared->trust = services.trust;

  dispatcher.add_own_command("load_remembered_login", [shared](const bridge::Invocation& call, bridge::Respond respond) {
    run_store_command(shared, call, std::move(respond), [](StoreEnvironment& env) { return load_remembered_login(env); });
  });
  dispatcher.add_own_command("save_remembered_login", [shared](const bridge::Invocation& call, bridge::Respond respond) {
    // Bad arguments are refused before the access policy and never reach the store.
    auto pair = save_arguments(call.args);
    if (!pair) return respond(bridge::Reply::error(bridge::text::bad_arguments));
    run_store_command(shared, call, std::move(respond),
                      [pair = std::move(*pair)](StoreEnvironment& env) { return save_remembered_login(env, pair); });
  });
  dispatcher.add_own_command("clear_remembered_login", [shared](const bridge::Invocation& call, bridge::Respond respond) {
    run_store_command(shared, call, std::move(respond), [](StoreEnvironment& env) { return clear_remembered_login(env); });
  });
}

}  // namespace orvex::login_store
