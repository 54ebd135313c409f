// The terminal line reader without a line-editing library: the prompt, then a line as the
// terminal edits it itself (the Windows console's editing keys and history, or the cooked mode
// of a POSIX terminal where libedit was not found at build time).
#include "host/platform/terminal.h"

namespace robothost::platform {

bool ReadTerminalLine(std::string_view prompt, std::string& line) {
  WriteOutput(prompt);
  return ReadInputLine(line);
}

}  // namespace robothost::platform
