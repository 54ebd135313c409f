// Writing a whole buffer to a file descriptor, for the files and the terminal.
#pragma once

#include <string_view>

namespace robothost::platform {

// Writes all of `bytes` to `fd`, retrying after short writes and interruptions. False when a
// write fails (a full disk, a closed pipe).
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

}  // namespace robothost::platform
