// Arguments, environment and stop signals on POSIX: argv and the environment hold the bytes as
// given, UTF-8 at a UTF-8 terminal.
#include "host/platform/process.h"

#include <csignal>
#include <cstdlib>

namespace robothost::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<int> StopSignals() { return {SIGINT, SIGTERM}; }

std::string SignalName(int signal_number) {
  if (signal_number == SIGINT) return "SIGINT";
  if (signal_number == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal_number);
}

}  // namespace robothost::platform
