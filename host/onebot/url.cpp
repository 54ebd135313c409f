// URL reading for the addresses the adapter dials (RFC 3986, section 3).
#include "host/onebot/url.h"

#include <algorithm>

#include "common/ascii.h"

namespace robothost::onebot {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// unreserved / pct-encoded / sub-delims: what a reg-name may hold (the percent signs are checked
// to start a two-digit escape).
bool IsRegName(std::string_view host) {
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    constexpr std::string_view kMarksAndDelimiters = "-._~!$&'()*+,;=";
    if (IsAlpha(c) || IsDigit(c) || kMarksAndDelimiters.find(c) != std::string_view::npos) {
      continue;
    }
    if (c == '%' && i + 2 < host.size() && IsHex(host[i + 1]) && IsHex(host[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// A dotted IPv4 address: four decimal numbers up to 255.
bool IsIpv4(std::string_view text) {
  int parts = 0;
  for (std::size_t at = 0;; ++parts) {
    const std::size_t dot = text.find('.', at);
    const std::string_view part = text.substr(at, dot == std::string_view::npos ? dot : dot - at);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit) ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    if (dot == std::string_view::npos) return parts == 3;
    at = dot + 1;
  }
}

// The number of 16-bit groups in `part`, colon-separated groups of one to four hex digits
// whose last may be an IPv4 address (two groups) when `ipv4_last`; -1 when malformed.
int CountGroups(std::string_view part, bool ipv4_last) {
  if (part.empty()) return 0;
  int groups = 0;
  for (std::size_t at = 0;;) {
    const std::size_t end = part.find(':', at);
    const bool last = end == std::string_view::npos;
    const std::string_view group = part.substr(at, last ? end : end - at);
    if (last && ipv4_last && group.find('.') != std::string_view::npos) {
      return IsIpv4(group) ? groups + 2 : -1;
    }
    if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), IsHex)) {
      return -1;
    }
    ++groups;
    if (last) return groups;
    at = end + 1;
  }
}

// An IPv6address of RFC 3986: eight groups, or fewer with one "::" standing for the rest.
bool IsIpv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return CountGroups(text, true) == 8;
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  const int head = CountGroups(text.substr(0, gap), false);
  const int tail = CountGroups(text.substr(gap + 2), true);
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

// Reads host and port of `authority` (no user information) into `url`; false when either is
// malformed. The port is the scheme's default (80) when it is absent or empty.
bool ReadAuthority(std::string_view authority, Url& url) {
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view port;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view literal = authority.substr(1, close - 1);
    if (!IsIpv6(literal)) return false;
    url.host = std::string(literal);
    url.ipv6 = true;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    port = after.empty() ? after : after.substr(1);
  } else {
    const std::size_t port_colon = authority.rfind(':');
    url.host = std::string(authority.substr(0, port_colon));
    port = port_colon == std::string_view::npos ? std::string_view()
                                                : authority.substr(port_colon + 1);
    if (url.host.empty() || !IsRegName(url.host)) return false;
  }
  url.port = 80;
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit)) return false;
    const int value = std::stoi(std::string(port));
    if (value < 1 || value > 65535) return false;
    url.port = static_cast<std::uint16_t>(value);
  }
  return true;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return common::AsciiToLower(c) - 'a' + 10;
}

}  // namespace

std::string Url::Authority() const {
  std::string text;
  if (ipv6) text += '[';
  text += host;
  if (ipv6) text += ']';
  if (port != 80) {
    text += ':';
    text += std::to_string(port);
  }
  return text;
}

std::optional<Url> ParseUrl(std::string_view text,
                            std::initializer_list<std::string_view> schemes) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
  }
  Url url;
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  url.scheme = common::AsciiLowered(text.substr(0, colon));
  if (std::find(schemes.begin(), schemes.end(), url.scheme) == schemes.end()) return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  rest = rest.substr(0, rest.find('#'));
  const std::size_t authority_end = rest.find_first_of("/?");
  const std::string_view target =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (target.empty() || target.front() == '?') url.target = '/';
  url.target += target;
  if (!ReadAuthority(rest.substr(0, authority_end), url)) return std::nullopt;
  return url;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return std::nullopt;
    decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return decoded;
}

}  // namespace robothost::onebot
