// The fatal error report on POSIX: the message on standard error in UTF-8, the terminal's
// character set, then _exit.
#include "platform/fatal.h"

#include <unistd.h>

#include <cstdio>

#include "platform/posix/gbk_utf8.h"

namespace platform {

void ShowFatalErrorAndExit(std::string_view message) {
  // Fixed buffers: the heap may be what failed. The line is made in GBK, as the module's texts
  // are, and shown in UTF-8.
  char line[1024];
  const int length = std::snprintf(line, sizeof line, "Quessa宠物系统2.0: %.*s\n",
                                   static_cast<int>(message.size()), message.data());
  std::size_t gbk_length = length < 0 ? 0 : static_cast<std::size_t>(length);
  if (gbk_length >= sizeof line) gbk_length = sizeof line - 1;  // cut by snprintf
  char shown[sizeof line * 3 / 2];
  const std::size_t shown_length =
      GbkToUtf8(std::string_view(line, gbk_length), shown, sizeof shown);
  std::fwrite(shown, 1, shown_length, stderr);
  std::fflush(stderr);
  _exit(70);
}

}  // namespace platform
