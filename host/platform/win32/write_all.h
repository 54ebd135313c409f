// Writing a whole buffer to a file or pipe handle, for the files and the terminal.
#pragma once

#include <windows.h>

#include <string_view>

namespace robothost::platform {

// Writes all of `bytes` to `handle`, retrying after short writes. False when a write fails.
[[nodiscard]] bool WriteAll(HANDLE handle, std::string_view bytes);

}  // namespace robothost::platform
