// GBK to UTF-8 through glibc's iconv, into a buffer the caller owns.
#include "platform/posix/gbk_utf8.h"

#include <iconv.h>

#include <cstring>

namespace platform {

std::size_t GbkToUtf8(std::string_view gbk, char* out, std::size_t capacity) {
  iconv_t converter = iconv_open("UTF-8", "GBK");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    const std::size_t length = gbk.size() < capacity ? gbk.size() : capacity;
    std::memcpy(out, gbk.data(), length);
    return length;
  }
  // iconv's input is not const in its declaration, but it only reads it.
  char* in_ptr = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* out_ptr = out;
  std::size_t out_left = capacity;
  while (in_left > 0) {
    if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    if (out_left == 0) break;  // full: the rest is cut
    // Not GBK: copy the byte through and go on.
    *out_ptr++ = *in_ptr++;
    --in_left;
    --out_left;
  }
  iconv_close(converter);
  return capacity - out_left;
}

}  // namespace platform
