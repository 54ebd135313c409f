// Twin reports and group answerers.
#include "host/onebot/shared_groups.h"

#include <algorithm>

namespace robothost::onebot {

bool TwinFilter::FirstReport(std::int64_t account, const GroupMessage& message,
                             Clock::time_point now) {
  // Old reports expire first, so a stale one can never match.
  Forget(now);
  Key key{message.group_id, message.user_id, message.text};
  const auto [first, last] = reports_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    Report& report = it->second;
    // A time of 0 on either side matches any time. Otherwise times up to one second apart match:
    // 100 matches 101, but not 102.
    const bool same_time = report.time == 0 || message.time == 0 ||
                           (report.time - message.time <= 1 && message.time - report.time <= 1);
    // An account that already reported this key is skipped, so its repeat of the same text counts
    // as new.
    if (!same_time || std::find(report.accounts.begin(), report.accounts.end(), account) !=
                          report.accounts.end()) {
      continue;
    }
    report.accounts.push_back(account);
    return false;
  }
  // At kMaxKept reports, the oldest goes to make room.
  if (order_.size() >= kMaxKept) {
    reports_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(reports_.emplace(std::move(key), Report{message.time, now, {account}}));
  return true;
}

void TwinFilter::Forget(Clock::time_point now) {
  // order_ is in arrival order, so expiry stops at the first report still within the window.
  while (!order_.empty() && now - order_.front()->second.arrived > kWindow) {
    reports_.erase(order_.front());
    order_.pop_front();
  }
}

std::int64_t GroupAnswerers::Choose(std::int64_t group, std::int64_t reporter,
                                    const std::function<bool(std::int64_t)>& can_send) {
  const auto found = answerers_.find(group);
  // can_send is not asked when the reporter already is the answerer.
  if (found != answerers_.end() && (found->second == reporter || can_send(found->second))) {
    return found->second;
  }
  answerers_[group] = reporter;
  return reporter;
}

}  // namespace robothost::onebot
