// The parts of an http:// or ws:// URL that the adapter dials: scheme, host (a name, an IPv4
// address or a bracketed IPv6 literal), port and request target, read as RFC 3986 writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace robothost::onebot {

struct Url {
  std::string scheme;      // lower case: "http" or "ws"
  std::string host;        // what to resolve: an IPv6 literal without its brackets
  std::uint16_t port = 0;  // the scheme's default (80) when the URL names none
  std::string target;      // path and query, "/" when the URL has no path; no fragment
  bool ipv6 = false;       // the host was a bracketed literal

  // The host as the Host header and log lines write it: brackets around an IPv6 literal, and
  // the port unless it is the default.
  std::string Authority() const;
};

// Reads `text` as scheme "://" authority path-abempty ["?" query] ["#" fragment], with a scheme
// among `schemes` (compared without case). Nullopt for another scheme, user information
// ("user@host"), an empty host, a port that is not 1 to 65535, an IPv6 literal that is not
// one, or a byte that no URL holds (spaces, controls, non-ASCII). An empty port (":") is the
// default, as RFC 3986 allows.
[[nodiscard]] std::optional<Url> ParseUrl(std::string_view text,
                                          std::initializer_list<std::string_view> schemes);

// `text` with every %XX escape (two hex digits, either case) replaced by its byte; '+' stays
// '+', as a token that holds one is sent as it is. Nullopt when a '%' starts no escape.
[[nodiscard]] std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace robothost::onebot
