// One account's messages on their way out: paced (at least a minimum interval between two sends,
// plus a random extra), the replies waiting for one group merged into one message, a bound on
// what may wait, and the run of failed sends that suggests risk control. Plain bookkeeping over
// times and a random source the caller gives, so every decision is tested on a fake clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace robothost::onebot {

// The longest merged message, in UTF-8 bytes: well within what one QQ message holds. A single
// reply longer than this still goes, alone and whole.
inline constexpr std::size_t kMaxMergedBytes = 4000;
// What separates merged replies: an empty line.
inline constexpr std::string_view kMergeSeparator = "\n\n";

class SendQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    std::chrono::milliseconds min_interval{1000};  // 0 with jitter 0: no pacing, no merging
    std::chrono::milliseconds jitter{500};         // a random 0..jitter added to each interval
    std::size_t max_replies = 10000;               // replies that may wait
    std::size_t max_message_bytes = kMaxMergedBytes;
  };

  struct Reply {
    std::int64_t group = 0;
    std::int64_t user = 0;  // the sender it answers (for at_sender)
    std::string text;       // UTF-8, as the group should read it
    Clock::time_point queued_at;
  };

  // One send: one reply, or several replies of one group in arrival order.
  struct Message {
    std::int64_t group = 0;
    std::vector<Reply> replies;
  };

  // `random(n)` returns a number from 0 to n inclusive.
  SendQueue(Settings settings, std::function<std::int64_t(std::int64_t)> random);

  bool pacing() const { return settings_.min_interval.count() > 0 || settings_.jitter.count() > 0; }

  // Queues `reply`; false when max_replies are already waiting (the reply is not kept).
  [[nodiscard]] bool Push(Reply reply);

  // The message that may go at `now`, or nullopt: nothing waits, the interval has not passed
  // since the answer to the last send, or that answer has not come. With pacing, every send is
  // held until its answer, and the interval counts from the answer: by then the implementation
  // has the message, so the next one reaches it at least the interval later, however long the
  // way there took. Without pacing only `hold` holds the next send (for channels whose calls
  // may overtake each other). With pacing, the first waiting reply takes every later reply of
  // its group that fits into one message with it.
  std::optional<Message> Take(Clock::time_point now, bool hold);

  // The answer to the held send has come (or its deadline has passed) at `now`.
  void Answered(Clock::time_point now);

  // When Take will next have something, for a timer; nullopt when nothing waits or a send is
  // held.
  std::optional<Clock::time_point> NextAt() const;

  // Whether a message may go at `now` without the queue (an HTTP quick operation): nothing waits
  // or is held, and the interval has passed. When true, that message counts as a send at `now`.
  bool TakeTurn(Clock::time_point now);

  // Takes every waiting reply out, whatever the pacing (for an account that can no longer send).
  std::vector<Reply> TakeAll();

  std::size_t size() const { return waiting_.size(); }
  std::optional<Clock::time_point> oldest() const;

 private:
  void Spend(Clock::time_point now);

  const Settings settings_;
  std::function<std::int64_t(std::int64_t)> random_;
  std::deque<Reply> waiting_;
  std::optional<Clock::time_point> next_at_;  // no send before this
  bool held_ = false;
};

// The outcomes of one account's sends in a row: a run of failures (answered with an error,
// timed out or dropped) means the account is likely held by QQ's risk control.
class SendHealth {
 public:
  static constexpr int kSuspectAfter = 3;  // failed sends in a row

  enum class Change { kNone, kSuspected, kCleared };
  Change Record(bool ok);
  bool suspected() const { return suspected_; }

 private:
  int failures_in_a_row_ = 0;
  bool suspected_ = false;
};

}  // namespace robothost::onebot
