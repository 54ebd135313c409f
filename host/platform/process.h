// The process facility: the program's arguments, its environment and the signals that ask it
// to stop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace robothost::platform {

// The program's arguments after the program name, as UTF-8 texts. On Windows they come from
// the wide command line, since the narrow `argv` holds the ANSI code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The value of the environment variable `name` (UTF-8); nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// The signals that ask a long-running host to stop: SIGINT and SIGTERM, and on Windows also
// SIGBREAK (Ctrl+Break, and what a supervisor can send to a console process group).
std::vector<int> StopSignals();

// The name of one of the signals above ("SIGINT"), for the log.
std::string SignalName(int signal_number);

}  // namespace robothost::platform
