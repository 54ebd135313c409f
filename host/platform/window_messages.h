// The window message facility: the plugin may open a window (its console, on Windows) on the
// thread that calls it, and that thread must dispatch the window's messages.
#pragma once

namespace robothost::platform {

// Processes the window messages waiting for the calling thread; nothing where there are none
// (and nothing at all where the system has no window messages).
void ProcessPendingMessages();

}  // namespace robothost::platform
