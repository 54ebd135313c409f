// The terminal facility: lines from standard input, with line editing at an interactive
// terminal, and UTF-8 text to standard output and standard error.
#pragma once

#include <string>
#include <string_view>

namespace robothost::platform {

// Whether standard input is an interactive terminal (not a file or a pipe).
bool InputIsInteractive();

// Reads the next line of standard input (UTF-8) without its line break (CR LF or LF). Returns
// false at the end of input. While it waits, the window messages of the calling thread are
// processed (Windows), so a window that the plugin opened stays responsive.
[[nodiscard]] bool ReadInputLine(std::string& line);

// Shows `prompt` and reads the next line typed at the terminal, without its line break, with
// line editing that moves over Chinese characters whole and a history of this session's lines
// (Up and Down recall them): libedit where it was found at build time, the console's own editing
// on Windows, the terminal's cooked mode elsewhere. Returns false at the end of input. Only for
// an interactive terminal (see InputIsInteractive).
[[nodiscard]] bool ReadTerminalLine(std::string_view prompt, std::string& line);

// Writes UTF-8 text to standard output / standard error at once, unbuffered, so that output
// of the host and of the API library always appears in the order in which it was made.
void WriteOutput(std::string_view utf8);
void WriteError(std::string_view utf8);

}  // namespace robothost::platform
