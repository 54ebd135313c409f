// Reply wire forms and per-group ordering.
#include "host/onebot/reply.h"

#include "host/onebot/message_text.h"
#include "host/onebot/send_queue.h"

namespace robothost::onebot {

using nlohmann::json;

json OutgoingReply::QuickOperation() const {
  // With auto_escape the text goes raw and the implementation escapes it; otherwise CQ codes are
  // escaped here.
  return json{{"reply", auto_escape ? text : EscapeCqText(text)},
              {"auto_escape", auto_escape},
              {"at_sender", at_sender}};
}

json OutgoingReply::SendGroupMessageParams() const {
  return GroupMessageParams(group_id, {{user_id, text}}, auto_escape, at_sender);
}

json GroupMessageParams(std::int64_t group,
                        const std::vector<std::pair<std::int64_t, std::string>>& replies,
                        bool auto_escape, bool at_sender) {
  if (at_sender) {
    json segments = json::array();
    // Replies "a" to user 1 and "b" to user 2 give the segments @1, " a\n\n", @2, " b". The
    // separator ends every text part but the last, and the leading space parts the @ from the
    // text.
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const auto& [user, text] = replies[i];
      segments.push_back({{"type", "at"}, {"data", {{"qq", std::to_string(user)}}}});
      std::string part = " " + text;
      if (i + 1 < replies.size()) part += kMergeSeparator;
      segments.push_back({{"type", "text"}, {"data", {{"text", std::move(part)}}}});
    }
    // The segment form carries no auto_escape field.
    return json{{"group_id", group}, {"message", std::move(segments)}};
  }
  std::string joined;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    // Plain form: "a" and "b" join to "a\n\nb".
    if (i > 0) joined += kMergeSeparator;
    joined += replies[i].second;
  }
  return json{{"group_id", group},
              {"message", auto_escape ? joined : EscapeCqText(joined)},
              {"auto_escape", auto_escape}};
}

std::uint64_t ReplyOrder::Reserve(std::int64_t group) {
  // Tickets rise across all groups, so one ticket names one place.
  const std::uint64_t ticket = next_ticket_++;
  lines_[group].places.push_back(Place{ticket, false, nullptr});
  return ticket;
}

void ReplyOrder::Ready(std::int64_t group, std::uint64_t ticket, Sender sender) {
  const auto line = lines_.find(group);
  // A ticket that is not found still leads to a Flush of its line.
  if (line == lines_.end()) return;
  for (Place& place : line->second.places) {
    if (place.ticket == ticket) {
      place.ready = true;
      place.sender = std::move(sender);
      break;
    }
  }
  Flush(group);
}

void ReplyOrder::Flush(std::int64_t group) {
  const auto found = lines_.find(group);
  if (found == lines_.end()) return;
  Line& line = found->second;
  // A `sent` called from inside sender re-enters Flush through the lambda. This guard makes that
  // inner call return after clearing sending, and the outer loop then goes on.
  if (line.flushing) return;
  line.flushing = true;
  while (!line.sending && !line.places.empty() && line.places.front().ready) {
    Sender sender = std::move(line.places.front().sender);
    line.places.pop_front();
    // A null sender only frees its place so the next one can go.
    if (!sender) continue;
    line.sending = true;
    // `sent` may come before sender returns (the channel keeps order) or much later; the map
    // node of this line stays put while it is not empty or sending.
    sender([this, group] {
      const auto again = lines_.find(group);
      if (again == lines_.end()) return;
      again->second.sending = false;
      Flush(group);
    });
  }
  line.flushing = false;
  // The line is erased only when nothing waits and no `sent` is due, so a later `sent` finds
  // either this line or none.
  if (line.places.empty() && !line.sending) lines_.erase(found);
}

std::size_t ReplyOrder::waiting() const {
  std::size_t count = 0;
  for (const auto& [group, line] : lines_) count += line.places.size();
  return count;
}

}  // namespace robothost::onebot
