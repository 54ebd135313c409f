// A reply on its way to the group: its two wire forms, and the order in which the replies of one
// group leave.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace robothost::onebot {

// A reply ready to send: `text` is the plain UTF-8 text the group should see.
struct OutgoingReply {
  std::int64_t group_id = 0;
  std::int64_t user_id = 0;
  std::string text;
  bool auto_escape = false;  // let the implementation escape instead of escaping CQ codes here
  bool at_sender = false;

  // The quick-operation body answering an HTTP POST event (the implementation adds the @).
  nlohmann::json QuickOperation() const;
  // The params of send_group_msg for this reply alone (see GroupMessageParams).
  nlohmann::json SendGroupMessageParams() const;
};

// The params of send_group_msg for one message in `group` made of `replies` (each the user it
// answers and its text), separated by an empty line. With at_sender each reply starts with an @
// segment of its user, so the message is an array of segments, which every implementation takes
// literally and so the @ survives auto_escape; otherwise a string, CQ-escaped unless auto_escape.
nlohmann::json GroupMessageParams(std::int64_t group,
                                  const std::vector<std::pair<std::int64_t, std::string>>& replies,
                                  bool auto_escape, bool at_sender);

// Keeps each group's replies in the order its messages arrived, whatever order they become
// ready in (a kick waits for lookups, a menu does not). A place is reserved when a message is
// taken, filled when its reply is ready (or found empty), and the ready places at the front of
// the line are sent. Network thread only.
class ReplyOrder {
 public:
  // Sends one reply and calls `sent` when the group's next reply may follow: at once when the
  // channel keeps the order of calls, after the answer when it does not.
  using Sender = std::function<void(std::function<void()> sent)>;

  // The next place in `group`'s line.
  std::uint64_t Reserve(std::int64_t group);
  // The reply of place `ticket` is ready; a null `sender` means there is nothing to send.
  void Ready(std::int64_t group, std::uint64_t ticket, Sender sender);
  // Places reserved and not yet sent, in all groups.
  std::size_t waiting() const;

 private:
  struct Place {
    std::uint64_t ticket = 0;
    bool ready = false;
    Sender sender;
  };
  struct Line {
    std::deque<Place> places;
    bool sending = false;   // a reply has gone and its `sent` has not come
    bool flushing = false;  // Flush is running for this line (a `sent` inside it only flags)
  };
  void Flush(std::int64_t group);

  std::map<std::int64_t, Line> lines_;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace robothost::onebot
