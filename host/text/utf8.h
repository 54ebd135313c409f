// UTF-8 as the host reads and writes it: well-formed sequences only, so that every text the host
// converts, shows or sends has one meaning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace robothost::text {

// Reads the well-formed UTF-8 sequence at text[position] into `code_point` and moves `position`
// past it. False, changing neither, at the end of the text and where the bytes are not
// well-formed: a stray or missing continuation byte, an overlong form, a surrogate
// (U+D800..U+DFFF) or a value above U+10FFFF.
[[nodiscard]] bool DecodeUtf8(std::string_view text, std::size_t& position, char32_t& code_point);

// Appends the UTF-8 bytes of `code_point`, which is at most U+10FFFF and no surrogate.
void AppendUtf8(char32_t code_point, std::string& out);

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence, or npos.
std::size_t FindInvalidUtf8(std::string_view text);

// The text with every byte that is not part of well-formed UTF-8 written as \xNN, so that it
// can be shown on a terminal.
std::string EscapeInvalidUtf8(std::string_view text);

// "U+1F600" for the first character of a well-formed UTF-8 text; empty when there is none.
std::string CodePointName(std::string_view utf8);

// The columns a well-formed UTF-8 text takes on a terminal: two for a wide (East Asian)
// character, one for any other.
std::size_t TerminalColumns(std::string_view utf8);

}  // namespace robothost::text
