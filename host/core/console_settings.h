// Where the operator's web console listens and the password it asks for, as the terminal
// options and the OneBot settings file give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace robothost {

struct ConsoleSettings {
  bool enabled = false;
  std::string host;  // an IP address; IPv6 without brackets
  std::uint16_t port = 0;
  std::string password;  // empty: none (allowed on loopback only)
  std::string password_file;  // a file that holds the password instead; empty: none
};

// The shortest password a console that listens beyond this machine accepts, in characters.
inline constexpr std::size_t kMinimumRemotePasswordLength = 8;

// Reads "host:port" ("127.0.0.1:8090", "[::1]:8090", "localhost:8090"; port 0 picks a free one)
// into `settings`. False, with a Chinese message in `error`, when it is not such an address.
[[nodiscard]] bool ParseConsoleListen(std::string_view text, ConsoleSettings& settings,
                                      std::string& error);

// Whether the console's address is a loopback one (127.0.0.0/8, ::1).
bool IsLoopbackHost(std::string_view host);

// False, with the Chinese message an operator reads at start-up, for a console that would
// listen beyond this machine without a password or with one shorter than
// kMinimumRemotePasswordLength characters (UTF-8).
[[nodiscard]] bool CheckConsoleSettings(const ConsoleSettings& settings, std::string& error);

}  // namespace robothost
