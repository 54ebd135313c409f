// The terminal on POSIX: standard input through stdio, output written unbuffered.
#include "host/platform/terminal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/platform/posix/write_all.h"

namespace robothost::platform {

bool InputIsInteractive() { return isatty(STDIN_FILENO) == 1; }

bool ReadInputLine(std::string& line) {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = getline(&buffer, &capacity, stdin);
  if (length < 0) {
    std::free(buffer);
    return false;
  }
  line.assign(buffer, static_cast<std::size_t>(length));
  std::free(buffer);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Nothing useful is left to do when the terminal or the log cannot take more text.
void WriteOutput(std::string_view utf8) { (void)WriteAll(STDOUT_FILENO, utf8); }

void WriteError(std::string_view utf8) { (void)WriteAll(STDERR_FILENO, utf8); }

}  // namespace robothost::platform
