// GBK text as UTF-8, for what POSIX takes in UTF-8: file names, and messages on the terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Writes the UTF-8 form of the GBK text `gbk` into `out`, at most `capacity` bytes, and yields
// the number written. A byte that starts no GBK character is copied as it is; the text is cut
// where `out` is full. Uses no memory of the module's own (iconv's converter aside, which comes
// from malloc), so the fatal path may call it after the heap failed; where no converter can be
// had, the bytes are copied unchanged.
std::size_t GbkToUtf8(std::string_view gbk, char* out, std::size_t capacity);

}  // namespace platform
