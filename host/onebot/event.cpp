// Event and incoming-message sorting.
#include "host/onebot/event.h"

#include <algorithm>
#include <limits>

#include "host/onebot/message_text.h"

namespace robothost::onebot {
namespace {

using nlohmann::json;

// kMissing covers both an absent key and a JSON null. kBad is any present value that is not a
// positive id. ReadEvent tolerates a missing self_id but not a missing group_id or user_id.
enum class IdField { kMissing, kBad, kGood };

// A positive id field, given as a JSON integer or as a decimal string (some implementations
// and bridges send 64-bit ids as strings, which JavaScript cannot hold as numbers).
IdField ReadId(const json& object, const char* key, std::int64_t& id) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return IdField::kMissing;
  std::optional<std::int64_t> value;
  // nlohmann::json stores non-negative integers read from text as unsigned, and is_number_integer
  // is true for those too, so the unsigned test must come first. For example, 9223372036854775808
  // exceeds the int64 maximum, leaves value unset and gives kBad.
  if (found->is_number_unsigned()) {
    const auto number = found->get<std::uint64_t>();
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (number > 0 && number <= kLargest) {
      value = static_cast<std::int64_t>(number);
    }
  } else if (found->is_number_integer()) {
    // Only signed integers reach here; zero and negatives leave value unset.
    const auto number = found->get<std::int64_t>();
    if (number > 0) value = number;
  } else if (found->is_string()) {
    value = ParseDecimalId(found->get<std::string>());
  }
  if (!value) return IdField::kBad;
  // `id` is written only on kGood, so the caller's starting value (the connection's self_id)
  // survives kMissing.
  id = *value;
  return IdField::kGood;
}

// Order of preference: the array form of "message", then raw_message, then "message" in any other
// form. nullopt only when neither key exists.
std::optional<std::string> ReadText(const json& event) {
  if (const auto array = event.find("message"); array != event.end() && array->is_array()) {
    return MessagePlainText(*array);
  }
  if (const auto raw = event.find("raw_message"); raw != event.end()) return MessagePlainText(*raw);
  if (const auto string = event.find("message"); string != event.end()) {
    return MessagePlainText(*string);
  }
  return std::nullopt;
}

// An empty card counts as no card, so the nickname is used; a missing or non-object sender leaves
// name and role at their defaults.
void ReadSender(const json& event, GroupMessage& message) {
  const auto sender = event.find("sender");
  if (sender == event.end() || !sender->is_object()) return;
  const auto card = sender->find("card");
  if (card != sender->end() && card->is_string()) message.sender_name = card->get<std::string>();
  const auto nickname = sender->find("nickname");
  if (message.sender_name.empty() && nickname != sender->end() && nickname->is_string()) {
    message.sender_name = nickname->get<std::string>();
  }
  const auto role = sender->find("role");
  if (role != sender->end() && role->is_string()) {
    message.sender_role = ParseGroupRole(role->get<std::string>());
  }
}

}  // namespace

EventKind ReadEvent(const json& event, std::int64_t connection_self_id, GroupMessage& message,
                    std::string& why) {
  if (!event.is_object()) {
    why = "事件不是 JSON 对象";
    return EventKind::kMalformed;
  }
  const auto post_type = event.find("post_type");
  if (post_type == event.end() || !post_type->is_string()) {
    // Both echo and retcode produce the "API response" reason, but only retcode makes it kIgnored;
    // an object with echo and neither post_type nor retcode is reported malformed.
    why = event.contains("echo") || event.contains("retcode") ? "API 响应" : "没有 post_type";
    return event.contains("retcode") ? EventKind::kIgnored : EventKind::kMalformed;
  }
  // Anything other than post_type "message" with message_type "group" is ignored here, private
  // messages included.
  if (*post_type != "message" || event.value("message_type", std::string()) != "group") {
    why = "不是群消息";
    return EventKind::kIgnored;
  }
  std::int64_t group = 0;
  std::int64_t user = 0;
  // Starts as the connection's id so that an event without self_id keeps it; the loop writes
  // through these pointers.
  std::int64_t self_id = connection_self_id;
  for (const auto& [key, id] : {std::pair<const char*, std::int64_t*>{"group_id", &group},
                                {"user_id", &user},
                                {"self_id", &self_id}}) {
    const IdField field = ReadId(event, key, *id);
    // The pointer comparison singles out the self_id entry, the only one allowed to be missing.
    if (field == IdField::kBad || (field == IdField::kMissing && id != &self_id)) {
      why = std::string("群消息的 ") + key + " 缺失或不是有效的号码：" +
            (event.contains(key) ? event[key].dump() : std::string("（没有）"));
      return EventKind::kMalformed;
    }
  }
  // Some implementations (Lagrange.OneBot with IgnoreSelf off) report the bot's own group
  // messages as ordinary messages: answering those would make the plugin talk to itself.
  if (self_id != 0 && user == self_id) {
    why = "机器人自己发的消息";
    return EventKind::kIgnored;
  }
  std::optional<std::string> text = ReadText(event);
  if (!text) {
    why = "群消息的 message / raw_message 格式不对";
    return EventKind::kMalformed;
  }
  // `message` is reset only after every check has passed, so each earlier return leaves the
  // caller's object untouched.
  message = GroupMessage{};
  message.self_id = self_id;
  message.group_id = group;
  message.user_id = user;
  message.text = std::move(*text);
  if (const auto time = event.find("time"); time != event.end() && time->is_number_integer()) {
    // A negative time is clamped to 0; a non-integer time leaves the default 0.
    message.time = std::max<std::int64_t>(time->get<std::int64_t>(), 0);
  }
  ReadSender(event, message);
  return EventKind::kGroupMessage;
}

std::optional<std::int64_t> ParseDecimalId(std::string_view text) {
  // At most 19 digits keeps the value below 10^19, within uint64, so the loop cannot overflow.
  // "9223372036854775808" parses, then fails the int64 bound below. Leading zeros are accepted
  // ("007" gives 7); signs and spaces are not.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

IncomingKind ClassifyIncoming(const json& message) {
  // post_type wins over echo. A non-object is sorted as an event so that ReadEvent reports it as
  // malformed.
  if (!message.is_object() || message.contains("post_type")) return IncomingKind::kEvent;
  if (message.contains("echo")) return IncomingKind::kApiAnswer;
  if (message.contains("retcode")) return IncomingKind::kFailureNotice;
  return IncomingKind::kEvent;
}

std::string EchoKey(const json& echo) {
  // A string echo "abc" keys as abc and a number 42 as "42", so the string "42" and the number 42
  // share a key.
  return echo.is_string() ? echo.get<std::string>() : echo.dump();
}

}  // namespace robothost::onebot
