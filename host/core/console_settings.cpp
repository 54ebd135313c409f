// Reading and checking the console's address and request timeout.
#include "host/core/console_settings.h"

#include <charconv>

namespace robothost {
namespace {

// Requires exactly four dot-separated parts of 1 to 3 digits, each at most 255, with nothing after
// them. `loopback` is set once four parts are read, even if trailing text then makes the result
// false, so read it only after true.
bool IsIpv4(std::string_view text, bool& loopback) {
  int parts = 0;
  int first = -1;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    // At most three digits are taken, so in "1234.…" the fourth digit is left over and fails the
    // '.' test.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    if (first < 0) first = value;
    ++parts;
    text.remove_prefix(digits);
    if (parts == 4) break;
    if (text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
  }
  loopback = first == 127;
  return text.empty();
}

// Checks only that every character is a hex digit, ':' or '.', and that at least one ':' is
// present; the number and size of the groups are not checked here.
bool IsIpv6(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return text.find(':') != std::string_view::npos;
}

// The number of characters of a UTF-8 text: every byte but the continuation bytes.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not 10xxxxxx: "密码ab" is 8 bytes but 4 characters.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

// Loopback means IPv4 127.x.x.x or one of these two spellings of ::1; any other text, "localhost"
// included, is false here.
bool IsLoopbackHost(std::string_view host) {
  bool loopback = false;
  if (IsIpv4(host, loopback)) return loopback;
  return host == "::1" || host == "0:0:0:0:0:0:0:1";
}

Status ParseConsoleListen(std::string_view text, ConsoleSettings& settings) {
  const Status error =
      Status::Error("控制台地址应当形如 127.0.0.1:8090，而不是“" + std::string(text) + "”");
  // rfind keeps an IPv6 address's colons in the host: "[::1]:8090" gives host "[::1]" and port
  // "8090".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return error;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, result] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole port must be digits and at most 65535: "8090x" and "70000" fail, while 0 is
  // accepted.
  if (result != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    return error;
  }
  bool bracketed = false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    bracketed = true;
  }
  bool loopback = false;
  if (host == "localhost") host = "127.0.0.1";
  // Brackets mark IPv6. An unbracketed "::1:8090" splits into host "::1", which fails IsIpv4.
  if (bracketed ? !IsIpv6(host) : !IsIpv4(host, loopback)) return error;
  // Nothing is written before every check passes, so on an error `settings` keeps its old values.
  settings.enabled = true;
  settings.host = std::string(host);
  settings.port = static_cast<std::uint16_t>(port);
  return Status::Ok();
}

Status ParseConsoleTimeout(std::string_view text, std::string_view what,
                           ConsoleSettings& settings) {
  std::int64_t milliseconds = 0;
  // A leading '-' parses, and the range check then rejects it, as it does "50" for being under
  // 100.
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (result != std::errc() || end != text.data() + text.size() ||
      milliseconds < kShortestConsoleTimeout || milliseconds > kLongestConsoleTimeout) {
    return Status::Error(std::string(what) + " 应当是 " + std::to_string(kShortestConsoleTimeout) +
                         " 到 " + std::to_string(kLongestConsoleTimeout) +
                         " 之间的毫秒数，而不是“" + std::string(text) + "”");
  }
  settings.request_timeout = std::chrono::milliseconds(milliseconds);
  return Status::Ok();
}

Status CheckConsoleSettings(const ConsoleSettings& settings) {
  // A disabled console, or one on loopback, needs no password; otherwise the password must be
  // present and long enough.
  if (!settings.enabled || IsLoopbackHost(settings.host)) return Status::Ok();
  if (settings.password.empty()) {
    return Status::Error(
        "网页控制台要在 " + settings.host +
        " 上监听，这个地址可以从其他机器访问，必须设置控制台密码（或改用 127.0.0.1 并通过 "
        "SSH 隧道访问）");
  }
  // Length is counted in UTF-8 characters, so eight Chinese characters pass even though they take
  // 24 bytes.
  if (CharacterCount(settings.password) < kMinimumRemotePasswordLength) {
    return Status::Error("网页控制台要在 " + settings.host +
                         " 上监听，这个地址可以从其他机器访问，控制台密码至少要有 " +
                         std::to_string(kMinimumRemotePasswordLength) + " 个字符");
  }
  return Status::Ok();
}

}  // namespace robothost
