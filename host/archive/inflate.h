// Decompression of raw DEFLATE data (RFC 1951), the method of compressed zip entries, bounded by
// the caller: the output never grows past a given size, however the input is made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace robothost::archive {

enum class InflateResult {
  kOk,        // the stream ended with its last block; `out` holds what it decodes to
  kCorrupt,   // not a valid DEFLATE stream, or one cut short
  kTooLarge,  // it decodes to more than the limit; `out` holds the first `limit` bytes or fewer
};

// Decodes the DEFLATE stream at the start of `in` (bytes after its last block are ignored) into
// `out`, which is replaced and never grows past `limit` bytes.
[[nodiscard]] InflateResult Inflate(std::string_view in, std::size_t limit, std::string& out);

}  // namespace robothost::archive
