// The terminal line reader on POSIX systems with libedit: Emacs-style editing keys, arrows that
// move over whole characters, and a history of the lines typed in this session.
#include <editline/readline.h>

#include <langinfo.h>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "host/platform/terminal.h"

namespace robothost::platform {
namespace {

// libedit decodes what is typed by the locale's character set; the host speaks UTF-8 to the
// terminal, so a locale without it (the plain C locale of a fresh machine) is replaced by C.UTF-8
// for character classification only.
void UseUtf8Characters() {
  static bool done = false;
  if (done) return;
  done = true;
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

bool ReadTerminalLine(std::string_view prompt, std::string& line) {
  UseUtf8Characters();
  const std::string shown(prompt);
  char* typed = readline(shown.c_str());
  if (typed == nullptr) return false;
  line = typed;
  std::free(typed);
  if (!line.empty()) add_history(line.c_str());
  return true;
}

}  // namespace robothost::platform
