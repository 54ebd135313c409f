// The version of a few stored texts, for the console's ETags: FNV-1a over each text and its
// length, so that moving bytes from one text to the next changes it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace robothost::records {

class VersionHash {
 public:
  void Mix(std::string_view bytes) {
    const std::uint64_t length = bytes.size();
    for (int shift = 0; shift < 64; shift += 8) Byte((length >> shift) & 0xFF);
    for (const char byte : bytes) Byte(static_cast<unsigned char>(byte));
  }
  // A missing text differs from every present one, the empty text included.
  void MixMaybe(const std::optional<std::string>& text) {
    Byte(text ? 1 : 0);
    if (text) Mix(*text);
  }
  void MixFlag(bool flag) { Byte(flag ? 1 : 0); }

  // 16 hexadecimal digits.
  std::string Text() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  void Byte(std::uint64_t byte) { hash_ = (hash_ ^ byte) * 0x100000001b3u; }
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

}  // namespace robothost::records
