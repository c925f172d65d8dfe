// Work that must run one piece at a time, in the order it was queued, on the platform's workers
// (which on their own may start queued work in any order). A task that throws, or a worker that
// cannot be started, never leaves the queue stuck.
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

  // UI thread only (the platform must be alive). Throws what starting a worker throws; the task is
  // then dropped, and the next push starts afresh.
  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (running_) return;
      running_ = true;
    }
    try {
      platform_.run_off_ui_thread([self = shared_from_this()] { self->drain(); });
    } catch (...) {
      std::deque<std::function<void()>> dropped;  // released outside the lock
      {
        std::lock_guard lock(mutex_);
        dropped.swap(tasks_);  // only this task: the queue was idle
        running_ = false;
      }
      throw;
    }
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
      try {
        task();
      } catch (...) {
        // The failure is that task's own; the ones queued behind it still run.
      }
    }
  }

  Platform& platform_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
};

}  // namespace orvex::platform
