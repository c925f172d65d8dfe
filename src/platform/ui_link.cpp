// The UI link every platform shares.
#include "platform/platform.h"

namespace orvex::platform {

void UiLink::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (!poster_) {
    lock.unlock();
    return;  // the task (and whatever it owns) is released here, outside the lock
  }
  poster_(std::move(task));
}

void UiLink::close() {
  stopping_ = true;
  Poster released;
  std::lock_guard lock(mutex_);
  released = std::move(poster_);
  poster_ = nullptr;
}

}  // namespace orvex::platform
