// "robothost" without a mode: the plugin loaded as a robot host loads it, and a chat with it in
// the terminal or from a script.
#pragma once

#include <string>
#include <vector>

namespace robothost {

// Runs the terminal chat with the program's options (UTF-8). Returns the process exit code:
// 0 at the end of input, after /quit or --help, 1 when the plugin cannot be loaded, 2 for
// unusable options or an unreadable script.
int RunChat(const std::vector<std::string>& arguments);

}  // namespace robothost
