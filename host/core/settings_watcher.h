// The settings files' watch on a thread of its own, for a mode of the host that has no moment
// of its own to look (the OneBot adapter waits on the network).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/settings_encoding.h"

namespace robothost {

// Runs Poll on a thread of its own every `period`, handing each non-empty list of changes, and
// the warnings that hold, to `report`; the first poll runs at once. Stops when destroyed.
class SettingsEncodingWatcher {
 public:
  using Report = std::function<void(const std::vector<SettingsEncodingWatch::Change>& changes,
                                    const std::vector<std::string>& warnings)>;
  SettingsEncodingWatcher(SettingsEncodingWatch watch, std::chrono::milliseconds period,
                          Report report);
  ~SettingsEncodingWatcher();
  SettingsEncodingWatcher(const SettingsEncodingWatcher&) = delete;
  SettingsEncodingWatcher& operator=(const SettingsEncodingWatcher&) = delete;

 private:
  SettingsEncodingWatch watch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace robothost
