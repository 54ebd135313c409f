// GB18030 <-> UTF-8 from tables generated out of glibc's converter, so that the host converts
// chat text byte for byte the same on Linux and on Windows. GB18030 gives every Unicode
// character a code: GBK's one- and two-byte codes, and four-byte codes for the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace robothost::text {

// The GB18030 bytes of UTF-8 text: what glibc's iconv gives, and for the 24 private-use
// characters iconv has no code for, their GB18030-2022 four-byte codes (18) or their two-byte
// codes (6, which read back as the characters they stand for). Empty text gives an empty
// string. Nullopt for malformed UTF-8 (see DecodeUtf8).
[[nodiscard]] std::optional<std::string> Utf8ToGb18030(std::string_view utf8);

// The UTF-8 text of GB18030 bytes. A byte that starts no complete, assigned character becomes
// U+FFFD and decoding resumes at the byte after it, as with iconv skipping one byte per error.
// Never fails; empty input gives an empty string.
std::string Gb18030ToUtf8(std::string_view gb18030);

// Appends the GB18030 code of `code_point` (a Unicode scalar value: at most U+10FFFF, no
// surrogate) and returns its length in bytes: 1, 2 or 4.
std::size_t AppendGb18030(char32_t code_point, std::string& out);

// The character whose GB18030 code starts at text[position] (position < text.size()): its code
// point and the length of its code in bytes. Length 0 when the bytes there start no complete,
// assigned character.
struct Gb18030Character {
  char32_t code_point = 0;
  std::size_t length = 0;
};
Gb18030Character DecodeGb18030(std::string_view text, std::size_t position);

}  // namespace robothost::text
