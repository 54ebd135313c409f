// Replacing the host's placeholders in one left-to-right pass.
#include "host/core/placeholders.h"

namespace robothost {

// Each '[' is tried against the tokens at its position, and any text before it is copied as it is;
// a reply with no '[' is copied whole by the final append.
std::string ReplacePlaceholders(std::string_view reply, const Placeholders& values) {
  const struct {
    std::string_view token;
    std::string_view value;
  } kTokens[] = {
      {"[name]", values.sender_name},
      {"[enter]", values.line_break},
      {"[cqname]", values.robot_name},
  };
  std::string result;
  result.reserve(reply.size());
  std::size_t at = 0;
  while (at < reply.size()) {
    const std::size_t bracket = reply.find('[', at);
    if (bracket == std::string_view::npos) break;
    result.append(reply.substr(at, bracket - at));
    at = bracket;
    bool replaced = false;
    // No token is a prefix of another, so the order of the table never decides a match.
    for (const auto& [token, value] : kTokens) {
      if (reply.substr(at).starts_with(token)) {
        result.append(value);
        at += token.size();
        replaced = true;
        break;
      }
    }
    // A '[' that starts no token is copied alone and the scan moves one byte on, so "[[name]"
    // gives "[" followed by the sender's name.
    if (!replaced) {
      result += '[';
      ++at;
    }
  }
  result.append(reply.substr(at));
  return result;
}

}  // namespace robothost
