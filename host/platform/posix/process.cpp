// Arguments and stop signals on POSIX: argv holds the bytes as typed, UTF-8 at a UTF-8 terminal.
#include "host/platform/process.h"

#include <csignal>

namespace robothost::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::vector<int> StopSignals() { return {SIGINT, SIGTERM}; }

std::string SignalName(int signal_number) {
  if (signal_number == SIGINT) return "SIGINT";
  if (signal_number == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal_number);
}

}  // namespace robothost::platform
