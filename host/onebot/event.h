// What arrives from a OneBot implementation: the sorting of a decoded message into API answer,
// failure notice or event, and of an event into a group message the plugin may see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/onebot/kick_policy.h"

namespace robothost::onebot {

// A group message event, as far as the adapter uses it.
struct GroupMessage {
  std::int64_t self_id = 0;  // the bot; 0 when neither the event nor its connection names it
  std::int64_t group_id = 0;
  std::int64_t user_id = 0;
  std::string text;         // UTF-8, CQ escapes undone (see MessagePlainText)
  std::string sender_name;  // the group card, or the nickname when the card is empty; empty
                            // when the event has no sender (looked up before a reply uses it)
  GroupRole sender_role = GroupRole::kUnknown;
  std::int64_t time = 0;  // the event's time in seconds since 1970; 0 when it had none
};

enum class EventKind { kGroupMessage, kMembersChanged, kIgnored, kMalformed };

// Sorts a decoded event: a group message (filled into `message`); a notice that a group's
// members changed (group_increase, group_decrease, group_card: `message` then holds only
// self_id, group_id and the user_id it names, 0 when none); something the adapter does not
// handle (meta events, private messages, other notices, the bot's own messages); or a
// malformed event, with the reason in `why`. `connection_self_id` names the bot when the event has
// no self_id (from the connection's X-Self-ID, or get_login_info; 0 when unknown). Ids are JSON
// integers or decimal strings of a positive 64-bit number; anything else is malformed.
EventKind ReadEvent(const nlohmann::json& event, std::int64_t connection_self_id,
                    GroupMessage& message, std::string& why);

enum class IncomingKind {
  kApiAnswer,      // carries an echo and no post_type: the answer to one of our calls
  kFailureNotice,  // retcode without echo or post_type: an implementation's complaint
  kEvent,          // anything else, to be read by ReadEvent
};

// A positive 64-bit id written as decimal digits only (an X-Self-ID header, an id sent as a
// string); nullopt for anything else.
std::optional<std::int64_t> ParseDecimalId(std::string_view text);

// What a message received on a WebSocket connection is.
IncomingKind ClassifyIncoming(const nlohmann::json& message);

// The key under which a call's echo is matched: a string echo as itself, anything else as its
// JSON text.
std::string EchoKey(const nlohmann::json& echo);

}  // namespace robothost::onebot
