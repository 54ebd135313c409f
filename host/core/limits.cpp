// Connection, memory, failed-login and log bookkeeping of the listening ports.
#include "host/core/limits.h"

#include <utility>

namespace robothost {

// Growth is checked against the room left in the budget, and shrinking is always granted. The test
// is a subtraction, so no sum can overflow. Example: total 100, used 90, held 30. Resizing to 45
// needs 15 more than the 10 left and fails; resizing to 35 needs 5 and leaves used at 95.
bool MemoryBudget::Lease::Resize(std::size_t bytes) {
  if (bytes > held_ && bytes - held_ > budget_->total_ - budget_->used_) return false;
  budget_->used_ = budget_->used_ - held_ + bytes;
  held_ = bytes;
  return true;
}

// Only a window that is still open and already has `limit` failures blocks. An expired window
// stays in the map until TakeSummaries reports and erases it.
bool FailedLogins::Blocked(const std::string& address, Clock::time_point now) {
  const auto found = windows_.find(address);
  if (found == windows_.end() || now - found->second.start >= window_) return false;
  if (found->second.failures < limit_) return false;
  ++found->second.blocked;
  return true;
}

bool FailedLogins::Record(const std::string& address, Clock::time_point now) {
  Window& window = windows_[address];
  // A failure after its window has passed starts a fresh window, so it returns true again and is
  // logged.
  if (window.failures > 0 && now - window.start >= window_) window = Window{};
  if (window.failures == 0) window.start = now;
  ++window.failures;
  return window.failures == 1;
}

std::vector<std::string> FailedLogins::TakeSummaries(Clock::time_point now) {
  std::vector<std::string> lines;
  for (auto it = windows_.begin(); it != windows_.end();) {
    const Window& window = it->second;
    if (now - window.start < window_) {
      ++it;
      continue;
    }
    // An ended window is reported only when it had more than the logged first failure or any
    // blocked attempt. It is erased either way.
    if (window.failures > 1 || window.blocked > 0) {
      // The summary states the configured window length, not the time the failures actually
      // spanned.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(window_).count();
      std::string line = "来自 " + it->first + " 的认证失败在 " + std::to_string(seconds) +
                         " 秒内共 " + std::to_string(window.failures) + " 次";
      if (window.blocked > 0) {
        line += "，另有 " + std::to_string(window.blocked) + " 次连接因此被直接关闭";
      }
      lines.push_back(std::move(line));
    }
    it = windows_.erase(it);
  }
  return lines;
}

bool EventDigest::Count(std::string_view key, Clock::time_point now) {
  // The map's transparent comparator lets find take the string_view without building a string.
  auto found = windows_.find(key);
  if (found != windows_.end() && now - found->second.start >= kWindow) {
    // The key's window ended before its summary was taken: keep the summary, open a new one.
    if (found->second.count > 1) ended_.push_back({found->first, found->second.count});
    found->second = Window{};
  }
  if (found == windows_.end()) found = windows_.emplace(std::string(key), Window{}).first;
  Window& window = found->second;
  // A count of 0 marks a new or reset window, which starts now.
  if (window.count == 0) window.start = now;
  ++window.count;
  return window.count == 1;
}

std::vector<EventDigest::Summary> EventDigest::TakeEnded(Clock::time_point now) {
  // The moved-from vector is cleared so it is known to be empty before Count appends to it again.
  std::vector<Summary> ended = std::move(ended_);
  ended_.clear();
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now - it->second.start < kWindow) {
      ++it;
      continue;
    }
    // Summaries of windows reopened by Count come first, then those found ended at `now`.
    if (it->second.count > 1) ended.push_back({it->first, it->second.count});
    it = windows_.erase(it);
  }
  return ended;
}

ConnectionCap::Admission ConnectionCap::Admit() {
  if (open_ < cap_) {
    ++open_;
    return {true, false};
  }
  // Only the first refusal of a burst is flagged for logging; later ones are just counted until
  // Release.
  ++refused_in_burst_;
  return {false, refused_in_burst_ == 1};
}

// Any release ends the burst, since the port is then below the cap. Example: cap 2, two
// connections open, three refused: only the first Admit refusal is flagged, the next Release
// returns 3 and leaves one open. Returns 0 when nothing was refused since the last release.
std::size_t ConnectionCap::Release() {
  if (open_ > 0) --open_;
  const std::size_t refused = refused_in_burst_;
  refused_in_burst_ = 0;
  return refused;
}

}  // namespace robothost
