// The terminal line reader where no line-editing library was found at build time: the prompt,
// then a plain line as the terminal's own cooked mode edits it.
#include "platform.h"

namespace robothost::platform {

bool ReadTerminalLine(std::string_view prompt, std::string& line) {
  WriteOutput(prompt);
  return ReadInputLine(line);
}

}  // namespace robothost::platform
