// Groups that two or more of our accounts are in: each of them reports every message of the
// group, under its own message id, and the command must run once and be answered once, always
// by the same account. Plain bookkeeping over times the caller gives, tested without sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/onebot/event.h"

namespace robothost::onebot {

// Recognises the second report of one group message by what every account sees alike: group,
// sender, text and the message's time (to the second, which implementations may round either
// way, so one second apart still matches), arriving within kWindow of the first report.
class TwinFilter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::seconds(10);
  static constexpr std::size_t kMaxKept = 100000;  // reports remembered at once; oldest go first

  // True when `message`, reported by account `account` at `now`, is a message of its own; false
  // when another account reported the same message within the window (its twin, to be dropped).
  // The same account reporting the same text again is a new message (a user may repeat a
  // command).
  bool FirstReport(std::int64_t account, const GroupMessage& message, Clock::time_point now);

  std::size_t kept() const { return order_.size(); }

 private:
  using Key = std::tuple<std::int64_t, std::int64_t, std::string>;  // group, user, text
  struct Report {
    std::int64_t time = 0;  // the event's time, seconds; 0 when it had none
    Clock::time_point arrived;
    std::vector<std::int64_t> accounts;  // those that reported it
  };
  using Reports = std::multimap<Key, Report>;
  void Forget(Clock::time_point now);

  Reports reports_;
  std::deque<Reports::iterator> order_;  // by arrival
};

// Which account answers in a group: the first that had to, for as long as it can send.
class GroupAnswerers {
 public:
  // The account to answer a message of `group` that `reporter` reported: the group's answerer
  // when `can_send` says it still can, otherwise `reporter`, which becomes the group's answerer.
  std::int64_t Choose(std::int64_t group, std::int64_t reporter,
                      const std::function<bool(std::int64_t)>& can_send);

 private:
  std::map<std::int64_t, std::int64_t> answerers_;
};

}  // namespace robothost::onebot
