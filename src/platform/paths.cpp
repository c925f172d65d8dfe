/*
 * Resolves the per-user data folder, and hands tasks to a poster that UiLink guards with its
 * mutex. Once close has taken the poster away, tasks are dropped.
 */
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace orvex::platform {

std::optional<std::filesystem::path> user_data_dir_for(std::string_view app_id) {
  if (app_id.empty()) return std::nullopt;
  auto absolute = [](const char* value) { return value && value[0] == '/'; };
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); absolute(xdg)) {
    return std::filesystem::path(xdg) / std::string(app_id);
  }
  if (const char* home = std::getenv("HOME"); absolute(home)) {
    return std::filesystem::path(home) / ".local" / "share" / std::string(app_id);
  }
  return std::nullopt;
}

}  // namespace orvex::platform

namespace orvex::platform {

void UiLink::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (!poster_) {
    lock.unlock();
    return;  // the task (and whatever it owns) is released here, outside the lock
  }
  // The poster runs with the lock held, so close cannot clear it during the call.
  poster_(std::move(task));
}

void UiLink::close() {
  stopping_ = true;
  Poster released;
  // Declared before the lock, released is destroyed after the lock is dropped, so the poster is
  // freed outside the mutex.
  std::lock_guard lock(mutex_);
  released = std::move(poster_);
  poster_ = nullptr;
}

}  // namespace orvex::platform
