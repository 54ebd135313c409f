// WriteFile until everything is written.
#include "host/platform/win32/write_all.h"

namespace robothost::platform {

// Each pass offers all remaining bytes and drops as many as were written. A write of zero bytes
// counts as failure, so the loop cannot spin forever.
bool WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace robothost::platform
