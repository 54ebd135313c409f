// Window messages on POSIX: the plugin opens no window here, so there are none to process.
#include "host/platform/window_messages.h"

namespace robothost::platform {

void ProcessPendingMessages() {}

}  // namespace robothost::platform
