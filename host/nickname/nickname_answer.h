// What the host's nickname service reads from the plugin's request and writes back: the plugin
// asks GET /fcg-bin/cgi_get_score.fcg?mask=7&uins=<QQ> and takes, as GBK text, whatever stands
// between the first `,"` of the answer and the next `",` after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace robothost::nickname {

inline constexpr std::string_view kLookupPath = "/fcg-bin/cgi_get_score.fcg";

// The longest name, in bytes, the plugin takes as a name: it treats 26 bytes or more as no name
// and shows them in place of the QQ number.
inline constexpr std::size_t kLongestName = 25;

// The QQ number a request target asks about: the path is the lookup path and the query's `uins`
// is 1 to 20 ASCII digits (what the plugin sends for a number typed as one). Nothing otherwise.
std::optional<std::string> RequestedQq(std::string_view target);

// The answer body for `qq`, in GB18030 (GBK for every character GBK has): {"<qq>":[0,"<name>",0]}.
// The name's double quotes become full-width ones (＂) and NUL characters are dropped, so nothing
// in it ends the field early; a name longer than the plugin takes is cut at a character and ends
// in "…". No name gives an empty field: the plugin then shows an empty nickname.
std::string AnswerBody(const std::string& qq, const std::optional<std::string>& name);

// The body for a request that asks for no number: no field at all.
inline constexpr std::string_view kNoAnswerBody = "{}";

}  // namespace robothost::nickname
