// Work that must run one piece at a time, in the order it was queued, on the platform's workers
// (which on their own may start queued work in any order).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace orvex::platform {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  explicit SerialQueue(Platform& platform) : platform_(platform) {}

  // UI thread only (the platform must be alive).
  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (running_) return;
      running_ = true;
    }
    platform_.run_off_ui_thread([self = shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
          running_ = false;
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  Platform& platform_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
};

}  // namespace orvex::platform
