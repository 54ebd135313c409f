// Window messages on Windows: the thread's queue, drained without waiting.
#include "host/platform/window_messages.h"

#include <windows.h>

namespace robothost::platform {

void ProcessPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace robothost::platform
