// GBK, the plugin's character set, as the terminal host speaks it: the characters whose GB18030
// code has one or two bytes. A character with a four-byte code (an emoji, Hangul) has no GBK
// code and is refused by name, never guessed. The euro sign keeps GBK's own single byte 0x80
// (GB18030 moved it to 0xA2E3, which reads as it too).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace robothost::text {

// The byte length of the GBK character that starts at text[index]: 2 for a byte of 0x80 or
// above that has a byte after it, otherwise 1 (the rule the plugin walks texts by).
std::size_t GbkCharacterLength(std::string_view text, std::size_t index);

enum class GbkError {
  kNone,
  kInvalidUtf8,  // the input is not well-formed UTF-8
  kNotInGbk,     // a character has no GBK code
};

struct GbkConversion {
  std::string text;  // the GBK bytes when error is kNone
  GbkError error = GbkError::kNone;
  std::size_t offset = 0;  // where the fault starts, in bytes of the input
  std::string character;   // kNotInGbk: the UTF-8 of the character that has no GBK code
};

// Converts UTF-8 to GBK. The empty text converts to the empty text. On a fault nothing is
// substituted: the result says what is wrong and where.
[[nodiscard]] GbkConversion Utf8ToGbk(std::string_view utf8);

// Converts GBK to UTF-8 for display. A byte that starts no GBK character (a plugin may pass on
// what a web service sent) becomes U+FFFD and reading resumes at the byte after it; the
// conversion never fails.
std::string GbkToUtf8(std::string_view gbk);

// Whether every byte of `gbk` belongs to a GBK character: false exactly where GbkToUtf8 would
// put a U+FFFD in place of a byte.
bool IsGbk(std::string_view gbk);

}  // namespace robothost::text
