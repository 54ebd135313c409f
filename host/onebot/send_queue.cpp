// Pacing, merging and the failed-send run of one account.
#include "host/onebot/send_queue.h"

#include <iterator>
#include <utility>

namespace robothost::onebot {

SendQueue::SendQueue(Settings settings, std::function<std::int64_t(std::int64_t)> random)
    : settings_(settings), random_(std::move(random)) {}

bool SendQueue::Push(Reply reply) {
  // With max_replies 10000 waiting, the 10001st reply is refused.
  if (waiting_.size() >= settings_.max_replies) return false;
  waiting_.push_back(std::move(reply));
  return true;
}

std::optional<SendQueue::Message> SendQueue::Take(Clock::time_point now, bool hold) {
  // Nothing leaves while a send is held or before next_at_.
  if (waiting_.empty() || held_ || (next_at_ && now < *next_at_)) return std::nullopt;
  Message message;
  message.group = waiting_.front().group;
  std::size_t bytes = waiting_.front().text.size();
  message.replies.push_back(std::move(waiting_.front()));
  waiting_.pop_front();
  if (pacing()) {
    // Later replies of the same group join in arrival order while they fit; the first that does
    // not fit stops the merge, so none overtakes another of its group.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->group != message.group) {
        ++it;
        continue;
      }
      // With a 4000-byte limit and a 3900-byte first reply, a 98-byte reply grows it to
      // 3900+2+98=4000 and joins. A 99-byte reply stops the merge.
      const std::size_t grown = bytes + kMergeSeparator.size() + it->text.size();
      if (grown > settings_.max_message_bytes) break;
      bytes = grown;
      message.replies.push_back(std::move(*it));
      it = waiting_.erase(it);
    }
  }
  // With pacing every send holds the queue until Answered; without pacing only `hold` does.
  held_ = hold || pacing();
  return message;
}

void SendQueue::Answered(Clock::time_point now) {
  if (!held_) return;
  held_ = false;
  // The next interval is counted from the answer, not from the send.
  Spend(now);
}

std::optional<SendQueue::Clock::time_point> SendQueue::NextAt() const {
  if (waiting_.empty() || held_) return std::nullopt;
  return next_at_;
}

bool SendQueue::TakeTurn(Clock::time_point now) {
  // A quick operation may go only when nothing waits, so it cannot overtake queued replies.
  if (!waiting_.empty() || held_ || (next_at_ && now < *next_at_)) return false;
  Spend(now);
  return true;
}

std::vector<SendQueue::Reply> SendQueue::TakeAll() {
  std::vector<Reply> all(std::make_move_iterator(waiting_.begin()),
                         std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return all;
}

std::optional<SendQueue::Clock::time_point> SendQueue::oldest() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().queued_at;
}

void SendQueue::Spend(Clock::time_point now) {
  if (!pacing()) return;
  // With min_interval 1000 and jitter 500, next_at_ lands 1000 to 1500 ms after now. Without
  // pacing, next_at_ stays unset and Take never waits on time.
  const std::int64_t extra = settings_.jitter.count() > 0 ? random_(settings_.jitter.count()) : 0;
  next_at_ = now + settings_.min_interval + std::chrono::milliseconds(extra);
}

SendHealth::Change SendHealth::Record(bool ok) {
  if (ok) {
    failures_in_a_row_ = 0;
    // The first success after suspicion returns kCleared, and only once.
    return std::exchange(suspected_, false) ? Change::kCleared : Change::kNone;
  }
  // The third failure in a row returns kSuspected. Later failures return kNone until a success
  // resets the run.
  if (++failures_in_a_row_ < kSuspectAfter || suspected_) return Change::kNone;
  suspected_ = true;
  return Change::kSuspected;
}

}  // namespace robothost::onebot
