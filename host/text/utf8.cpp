// The UTF-8 decoder every conversion and check of the host goes through.
#include "host/text/utf8.h"

#include <cstdint>
#include <cstdio>

namespace robothost::text {
namespace {

std::uint8_t Byte(std::string_view text, std::size_t position) {
  return static_cast<std::uint8_t>(text[position]);
}

// The wide characters of East Asian text: Hangul Jamo, the CJK blocks from the radicals to Yi,
// Hangul syllables, compatibility ideographs, vertical and small forms, fullwidth forms, and
// the supplementary ideographs.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE10 && c <= 0xFE19) || (c >= 0xFE30 && c <= 0xFE6F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

bool DecodeUtf8(std::string_view text, std::size_t& position, char32_t& code_point) {
  if (position >= text.size()) return false;
  const std::uint8_t first = Byte(text, position);
  if (first < 0x80) {
    code_point = first;
    ++position;
    return true;
  }
  // The lead byte fixes the sequence length. The allowed range of the second byte then cuts out
  // the rest: E0 needs A0 or above (no overlong form below U+0800), ED stops at 9F (no
  // surrogates), F0 needs 90 or above (at least U+10000), and F4 stops at 8F (at most U+10FFFF).
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;  // the second byte's range excludes overlongs and surrogates
  std::uint8_t second_high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) second_low = 0xA0;
    if (first == 0xED) second_high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) second_low = 0x90;
    if (first == 0xF4) second_high = 0x8F;
  } else {
    return false;  // a continuation byte, an overlong lead (C0, C1) or above U+10FFFF
  }
  // Checked before any byte after the lead is read, so every Byte() call below stays inside the
  // text. A cut-off sequence such as a lone E4 at the end fails here.
  if (text.size() - position < length) return false;
  const std::uint8_t second = Byte(text, position + 1);
  if (second < second_low || second > second_high) return false;
  // The shift leaves only the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For example, E4 B8 AD gives 0x4, then 0x4<<6|0x38, then that <<6|0x2D, which is
  // U+4E2D.
  char32_t value = first & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = Byte(text, position + i);
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3Fu);
  }
  // Both outputs are written only here, so a failed decode leaves position on the bad lead byte,
  // which the callers below rely on.
  code_point = value;
  position += length;
  return true;
}

void AppendUtf8(char32_t code_point, std::string& out) {
  const auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
  if (code_point < 0x80) {
    out += byte(code_point);
  } else if (code_point < 0x800) {
    // For example, U+00E9 gives C0|0x03 = C3, then 80|0x29 = A9.
    out += byte(0xC0 | code_point >> 6);
    out += byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += byte(0xE0 | code_point >> 12);
    out += byte(0x80 | (code_point >> 6 & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  } else {
    out += byte(0xF0 | code_point >> 18);
    out += byte(0x80 | (code_point >> 12 & 0x3F));
    out += byte(0x80 | (code_point >> 6 & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  }
}

std::size_t FindInvalidUtf8(std::string_view text) {
  std::size_t position = 0;
  char32_t ignored = 0;
  while (position < text.size()) {
    // The returned offset is where the failed sequence starts. For "a\xC3(" this is 1, the C3, not
    // the byte that broke it.
    if (!DecodeUtf8(text, position, ignored)) return position;
  }
  return std::string_view::npos;
}

std::string EscapeInvalidUtf8(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  std::size_t position = 0;
  char32_t ignored = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    if (DecodeUtf8(text, position, ignored)) {
      shown.append(text.substr(start, position - start));
      continue;
    }
    // Only the failing byte is escaped before decoding retries at the next byte, so each leftover
    // continuation byte of a cut-off sequence is escaped on its own turn.
    shown += "\\x";
    shown += kHex[Byte(text, position) >> 4];
    shown += kHex[Byte(text, position) & 0x0F];
    ++position;
  }
  return shown;
}

std::size_t TerminalColumns(std::string_view utf8) {
  std::size_t columns = 0;
  std::size_t position = 0;
  char32_t code_point = 0;
  while (position < utf8.size()) {
    if (!DecodeUtf8(utf8, position, code_point)) {
      // A byte that starts no sequence counts as one column, and decoding resumes at the byte
      // after it.
      ++position;
      ++columns;
      continue;
    }
    columns += IsWide(code_point) ? 2 : 1;
  }
  return columns;
}

std::string CodePointName(std::string_view utf8) {
  std::size_t position = 0;
  char32_t code_point = 0;
  // An empty text or a bad first sequence gives the empty name. The %04X pads short values to four
  // digits and prints longer ones in full, as in U+1F600.
  if (!DecodeUtf8(utf8, position, code_point)) return {};
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

}  // namespace robothost::text
