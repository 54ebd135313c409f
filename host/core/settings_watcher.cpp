// The settings files' watch, polled on its own thread until the watcher goes.
#include "host/core/settings_watcher.h"

#include <utility>

namespace robothost {

SettingsEncodingWatcher::SettingsEncodingWatcher(SettingsEncodingWatch watch,
                                                 std::chrono::milliseconds period, Report report)
    : watch_(std::move(watch)) {
  // The lock is held through each Poll and report and released only inside wait_for, so the
  // destructor can set stopping_ only between polls; the predicate also catches a stop that came
  // before the wait began.
  thread_ = std::thread([this, period, report = std::move(report)] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const std::vector<SettingsEncodingWatch::Change> changes = watch_.Poll();
      if (!changes.empty()) report(changes, watch_.Warnings());
      wake_.wait_for(lock, period, [this] { return stopping_; });
    }
  });
}

SettingsEncodingWatcher::~SettingsEncodingWatcher() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex and then notified, so the thread sees it at its next wait; join then
    // waits out any report still running.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace robothost
