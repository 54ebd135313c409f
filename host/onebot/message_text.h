// Texts crossing between OneBot and the plugin: CQ-code escaping and the plain text of a message
// in either of OneBot's message formats. (The character set is GB18030: host/text/gb18030.h.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace robothost::onebot {

// The text with OneBot's CQ-code escapes applied: & [ ] become &amp; &#91; &#93;, so that the
// implementation shows it literally. Commas are only escaped inside CQ codes, not here.
std::string EscapeCqText(std::string_view text);

// The reverse of the escaping above (and of &#44;), for text segments of a message string.
std::string UnescapeCqText(std::string_view text);

// The text a message says, for trigger matching: text segments as their plain text; every
// other segment (an image, an @) as its CQ code, which no trigger matches inside. `message`
// is the string format (CQ codes in the text) or the array format (segments).
// Nullopt when `message` is neither.
[[nodiscard]] std::optional<std::string> MessagePlainText(const nlohmann::json& message);

}  // namespace robothost::onebot
