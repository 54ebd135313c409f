// GBK as the one- and two-byte part of GB18030, with GBK's euro sign.
#include "host/text/gbk.h"

#include <algorithm>

#include "host/text/gb18030.h"
#include "host/text/utf8.h"

namespace robothost::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEuroSign = 0x20AC;
constexpr char kGbkEuroSign = '\x80';

}  // namespace

// Any byte from 0x80 up counts as a two-byte lead when a byte follows it, whether or not that byte
// is a valid trail; a last byte always counts as one.
std::size_t GbkCharacterLength(std::string_view text, std::size_t index) {
  return static_cast<unsigned char>(text[index]) >= 0x80 && index + 1 < text.size() ? 2 : 1;
}

GbkConversion Utf8ToGbk(std::string_view utf8) {
  GbkConversion result;
  std::size_t position = 0;
  char32_t code_point = 0;
  while (position < utf8.size()) {
    const std::size_t start = position;
    if (!DecodeUtf8(utf8, position, code_point)) {
      result.text.clear();
      result.error = GbkError::kInvalidUtf8;
      result.offset = start;
      return result;
    }
    // 0x80 starts no GB18030 character (IsLeadByte begins at 0x81), so the euro sign is mapped
    // here rather than through the GB18030 tables.
    if (code_point == kEuroSign) {
      result.text += kGbkEuroSign;
      continue;
    }
    const std::size_t length = AppendGb18030(code_point, result.text);
    // Length 4 is a GB18030-only code, outside GBK. Clearing the text keeps a partial conversion
    // from ever being returned, and offset points at the first byte of the rejected character.
    if (length == 0 || length > 2) {
      result.text.clear();
      result.error = GbkError::kNotInGbk;
      result.offset = start;
      result.character = std::string(utf8.substr(start, position - start));
      return result;
    }
  }
  return result;
}

std::string GbkToUtf8(std::string_view gbk) {
  // ASCII throughout (numbers, dates) is its own UTF-8.
  if (std::all_of(gbk.begin(), gbk.end(),
                  [](char byte) { return static_cast<unsigned char>(byte) < 0x80; })) {
    return std::string(gbk);
  }
  std::string utf8;
  utf8.reserve(gbk.size() + gbk.size() / 2);
  for (std::size_t position = 0; position < gbk.size();) {
    if (gbk[position] == kGbkEuroSign) {
      AppendUtf8(kEuroSign, utf8);
      ++position;
      continue;
    }
    const Gb18030Character character = DecodeGb18030(gbk, position);
    // Four-byte codes become U+FFFD one byte at a time. For example, "\x81\x30\x81\x30" gives
    // U+FFFD, "0", U+FFFD, "0".
    if (character.length == 0 || character.length > 2) {
      AppendUtf8(kReplacement, utf8);
      ++position;
      continue;
    }
    AppendUtf8(character.code_point, utf8);
    position += character.length;
  }
  return utf8;
}

// Accepts exactly what GbkToUtf8 decodes without its own replacement. Empty text is GBK.
bool IsGbk(std::string_view gbk) {
  for (std::size_t position = 0; position < gbk.size();) {
    if (static_cast<unsigned char>(gbk[position]) < 0x80 || gbk[position] == kGbkEuroSign) {
      ++position;
      continue;
    }
    const Gb18030Character character = DecodeGb18030(gbk, position);
    if (character.length == 0 || character.length > 2) return false;
    position += character.length;
  }
  return true;
}

}  // namespace robothost::text
