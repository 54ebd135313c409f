// Where the operator's web console listens, the password it asks for and how long it waits
// for a request, as the terminal options and the OneBot settings file give them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/base/status.h"

namespace robothost {

struct ConsoleSettings {
  bool enabled = false;
  std::string host;  // an IP address; IPv6 without brackets
  std::uint16_t port = 0;
  std::string password;       // empty: none (allowed on loopback only)
  std::string password_file;  // a file that holds the password instead; empty: none
  // How long a client has to send a whole request head, and again its body, before its
  // connection is closed; a connection idle between requests closes after it too.
  std::chrono::milliseconds request_timeout{5000};
};

// The shortest password a console that listens beyond this machine accepts, in characters.
inline constexpr std::size_t kMinimumRemotePasswordLength = 8;

// The range request_timeout may be set in, in milliseconds.
inline constexpr std::int64_t kShortestConsoleTimeout = 100;
inline constexpr std::int64_t kLongestConsoleTimeout = 600000;

// Reads "host:port" ("127.0.0.1:8090", "[::1]:8090", "localhost:8090"; port 0 picks a free one)
// into `settings`. An error with a Chinese message when it is not such an address.
Status ParseConsoleListen(std::string_view text, ConsoleSettings& settings);

// Sets request_timeout from a number of milliseconds (`text`, ASCII digits, for the command
// line). An error with a Chinese message naming `what` when it is no number or lies outside
// kShortestConsoleTimeout..kLongestConsoleTimeout.
Status ParseConsoleTimeout(std::string_view text, std::string_view what, ConsoleSettings& settings);

// Whether the console's address is a loopback one (127.0.0.0/8, ::1).
bool IsLoopbackHost(std::string_view host);

// An error with the Chinese message an operator reads at start-up, for a console that would
// listen beyond this machine without a password or with one shorter than
// kMinimumRemotePasswordLength characters (UTF-8).
Status CheckConsoleSettings(const ConsoleSettings& settings);

}  // namespace robothost
