// ASCII-only byte classification and case folding, the one copy for the module and the host:
// false above 127 whatever the locale, and bytes above 127 (GBK and UTF-8 among them) unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

constexpr bool IsAsciiDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Whether `text` is one or more ASCII digits and nothing else.
constexpr bool AllAsciiDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char byte : text) {
    if (!IsAsciiDigit(byte)) return false;
  }
  return true;
}

// 'A'..'Z' lowered; every other byte as it is.
constexpr char AsciiToLower(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// `text` with every 'A'..'Z' lowered.
inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& byte : lowered) byte = AsciiToLower(byte);
  return lowered;
}

// Whether `a` and `b` hold the same bytes, 'A'..'Z' counting as 'a'..'z'. Byte by byte: a caller
// that compares GBK text must keep a trail byte from matching a letter itself.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

// Whether `text` starts with `prefix`, compared as EqualsIgnoringAsciiCase compares.
constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace common
