// Who may talk to the adapter: the access token of a WebSocket handshake or HTTP request, the
// signature of an HTTP POST event, and the request path. Plain functions over the header values
// a request carries, so they are tested without sockets.
#pragma once

#include <string>
#include <string_view>

namespace robothost::onebot {

// The value of `name` in the query part of a request target, undecoded; empty when absent.
std::string QueryValue(std::string_view target, std::string_view name);

// Whether the path of a request target is the configured path, a trailing slash on either side
// not counting ("/onebot/" is "/onebot": operators copy addresses both ways).
[[nodiscard]] bool PathMatches(std::string_view target, std::string_view configured);

// Whether a request carries the access token: an Authorization header "Bearer <token>" or
// "Token <token>" (the scheme in any case, as HTTP's schemes are), or "access_token=<token>" in
// the query of `target`, as written or percent-encoded. An empty `token` means none is
// required: always true.
[[nodiscard]] bool AccessTokenMatches(std::string_view authorization, std::string_view target,
                                      std::string_view token);

// "sha1=" and the lower-case hex HMAC-SHA1 of `body` keyed with `secret`: OneBot's X-Signature.
// Empty when the digest cannot be computed, which matches no header.
std::string Signature(std::string_view secret, std::string_view body);

enum class SignatureCheck {
  kMissing,    // no X-Signature header
  kMalformed,  // not "sha1=" and 40 hex digits: refused before the body is read
  kWrong,      // well formed, but not the HMAC of this body with this secret
  kGood,
};

// What an X-Signature header says before the body is known: kMissing, kMalformed, or kGood
// for a header of the right shape.
SignatureCheck SignatureShape(std::string_view header);

// The full check of `header` against `body` signed with `secret`.
SignatureCheck CheckSignature(std::string_view header, std::string_view secret,
                              std::string_view body);

// What a reverse WebSocket connection is for (X-Client-Role): everything, API calls only, or
// events only.
enum class ClientRole { kUniversal, kApi, kEvent };

// The verdict on a WebSocket upgrade request, read before anything after its header.
struct UpgradeVerdict {
  unsigned status = 101;      // 101 to accept; otherwise the HTTP status of the refusal
  std::string reason;         // for the log and the refusal's body
  bool failed_login = false;  // refused for its token: counts against the address
  ClientRole role = ClientRole::kUniversal;
};

// The fields of an upgrade request that decide it.
struct UpgradeRequest {
  bool is_upgrade = false;  // a GET with Upgrade: websocket and its companions
  bool has_body = false;    // a Content-Length above 0 or a Transfer-Encoding
  std::string_view target;
  std::string_view authorization;
  std::string_view role;  // X-Client-Role; empty means Universal
};

// Checks, in this order: a WebSocket upgrade (400), the configured path (404), the token
// (401), a known role (400), no body (400).
UpgradeVerdict DecideUpgrade(const UpgradeRequest& request, std::string_view path,
                             std::string_view token);

}  // namespace robothost::onebot
