// A small DEFLATE decoder: canonical Huffman codes decoded one bit at a time, which is simple to
// check and fast enough for profile files of a few megabytes.
#include "host/archive/inflate.h"

#include <array>
#include <cstdint>

namespace robothost::archive {
namespace {

constexpr int kMaxBits = 15;
constexpr int kLiteralCodes = 288;  // 286 used, 2 reserved for the fixed code's completeness
constexpr int kDistanceCodes = 30;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the lengths of its code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: how many codes each length has, and the symbols in code order.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kLiteralCodes> symbol{};
};

// Builds `code` from the code length of each symbol (0: unused). False for lengths that promise
// more codes than a prefix code can have. An incomplete code is allowed (a block with a single
// distance code has one); decoding a code it lacks fails then.
bool Build(Huffman& code, const std::uint8_t* lengths, int symbols) {
  code.count.fill(0);
  for (int s = 0; s < symbols; ++s) ++code.count[lengths[s]];
  code.count[0] = 0;
  int left = 1;
  for (int length = 1; length <= kMaxBits; ++length) {
    left = left * 2 - code.count[length];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, kMaxBits + 2> offset{};
  for (int length = 1; length <= kMaxBits; ++length) {
    offset[length + 1] = static_cast<std::uint16_t>(offset[length] + code.count[length]);
  }
  for (int s = 0; s < symbols; ++s) {
    if (lengths[s] != 0) code.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  return true;
}

class Decoder {
 public:
  Decoder(std::string_view in, std::size_t limit, std::string& out)
      : in_(in), limit_(limit), out_(out) {}

  InflateResult Run() {
    bool last = false;
    while (!last) {
      last = Bits(1) == 1;
      if (failed_) break;
      switch (Bits(2)) {
        case 0:
          Stored();
          break;
        case 1:
          Codes(FixedLiterals(), FixedDistances());
          break;
        case 2:
          Dynamic();
          break;
        default:
          failed_ = true;
      }
      if (failed_ || too_large_) break;
    }
    if (too_large_) return InflateResult::kTooLarge;
    return failed_ ? InflateResult::kCorrupt : InflateResult::kOk;
  }

 private:
  // The next `count` bits (at most 16), least significant first; 0 once the input has run out,
  // which marks the stream as failed.
  std::uint32_t Bits(int count) {
    while (bit_count_ < count) {
      if (position_ == in_.size()) {
        failed_ = true;
        return 0;
      }
      bit_buffer_ |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_[position_++]))
                     << bit_count_;
      bit_count_ += 8;
    }
    const std::uint32_t value = bit_buffer_ & ((1u << count) - 1);
    bit_buffer_ >>= count;
    bit_count_ -= count;
    return value;
  }

  // The next symbol of `code`: its bits come most significant first, one at a time.
  int Decode(const Huffman& code) {
    int value = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
      value |= static_cast<int>(Bits(1));
      if (failed_) return -1;
      const int count = code.count[length];
      if (value - count < first) return code.symbol[index + (value - first)];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    failed_ = true;  // a code this code does not have
    return -1;
  }

  bool Room(std::size_t more) {
    if (out_.size() + more <= limit_) return true;
    too_large_ = true;
    return false;
  }

  void Stored() {
    // A stored block starts at the next byte; the bits left of the current one are dropped.
    bit_buffer_ = 0;
    bit_count_ = 0;
    if (in_.size() - position_ < 4) {
      failed_ = true;
      return;
    }
    const auto byte = [&](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(in_[position_ + i]));
    };
    const unsigned length = byte(0) | (byte(1) << 8);
    const unsigned check = byte(2) | (byte(3) << 8);
    position_ += 4;
    if ((length ^ 0xFFFFu) != check || in_.size() - position_ < length) {
      failed_ = true;
      return;
    }
    if (!Room(length)) return;
    out_.append(in_.substr(position_, length));
    position_ += length;
  }

  // Decodes literals and copies until the end-of-block symbol.
  void Codes(const Huffman& literals, const Huffman& distances) {
    for (;;) {
      const int symbol = Decode(literals);
      if (failed_) return;
      if (symbol < 256) {
        if (!Room(1)) return;
        out_ += static_cast<char>(symbol);
        continue;
      }
      if (symbol == 256) return;
      const int length_code = symbol - 257;
      if (length_code >= static_cast<int>(kLengthBase.size())) {
        failed_ = true;
        return;
      }
      const std::size_t length = kLengthBase[length_code] + Bits(kLengthExtra[length_code]);
      const int distance_code = Decode(distances);
      if (failed_) return;
      if (distance_code >= kDistanceCodes) {
        failed_ = true;
        return;
      }
      const std::size_t distance =
          kDistanceBase[distance_code] + Bits(kDistanceExtra[distance_code]);
      if (failed_) return;
      if (distance > out_.size()) {
        failed_ = true;
        return;
      }
      if (!Room(length)) return;
      // The copy may overlap what it writes (a run), so it goes byte by byte.
      std::size_t from = out_.size() - distance;
      for (std::size_t i = 0; i < length; ++i) out_ += out_[from++];
    }
  }

  static const Huffman& FixedLiterals() {
    static const Huffman code = [] {
      std::array<std::uint8_t, kLiteralCodes> lengths{};
      for (int s = 0; s < kLiteralCodes; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      Huffman built;
      static_cast<void>(Build(built, lengths.data(), kLiteralCodes));
      return built;
    }();
    return code;
  }

  static const Huffman& FixedDistances() {
    static const Huffman code = [] {
      std::array<std::uint8_t, kDistanceCodes> lengths{};
      lengths.fill(5);
      Huffman built;
      static_cast<void>(Build(built, lengths.data(), kDistanceCodes));
      return built;
    }();
    return code;
  }

  void Dynamic() {
    const int literal_count = static_cast<int>(Bits(5)) + 257;
    const int distance_count = static_cast<int>(Bits(5)) + 1;
    const int length_count = static_cast<int>(Bits(4)) + 4;
    if (failed_ || literal_count > 286 || distance_count > kDistanceCodes) {
      failed_ = true;
      return;
    }
    std::array<std::uint8_t, 19> code_lengths{};
    for (int i = 0; i < length_count; ++i) {
      code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(Bits(3));
    }
    Huffman length_code;
    if (failed_ || !Build(length_code, code_lengths.data(), 19)) {
      failed_ = true;
      return;
    }
    // The lengths of both codes come as one run-length coded sequence.
    std::array<std::uint8_t, 286 + kDistanceCodes> lengths{};
    const int total = literal_count + distance_count;
    for (int index = 0; index < total;) {
      const int symbol = Decode(length_code);
      if (failed_) return;
      if (symbol < 16) {
        lengths[index++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      int times = 0;
      if (symbol == 16) {
        if (index == 0) {
          failed_ = true;
          return;
        }
        repeated = lengths[index - 1];
        times = 3 + static_cast<int>(Bits(2));
      } else if (symbol == 17) {
        times = 3 + static_cast<int>(Bits(3));
      } else {
        times = 11 + static_cast<int>(Bits(7));
      }
      if (failed_ || index + times > total) {
        failed_ = true;
        return;
      }
      while (times-- > 0) lengths[index++] = repeated;
    }
    // A block without an end-of-block code could never end.
    Huffman literals;
    Huffman distances;
    if (lengths[256] == 0 || !Build(literals, lengths.data(), literal_count) ||
        !Build(distances, lengths.data() + literal_count, distance_count)) {
      failed_ = true;
      return;
    }
    Codes(literals, distances);
  }

  std::string_view in_;
  std::size_t position_ = 0;
  std::uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
  std::size_t limit_;
  std::string& out_;
  bool failed_ = false;
  bool too_large_ = false;
};

}  // namespace

InflateResult Inflate(std::string_view in, std::size_t limit, std::string& out) {
  out.clear();
  return Decoder(in, limit, out).Run();
}

}  // namespace robothost::archive
