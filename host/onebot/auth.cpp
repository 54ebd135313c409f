// Access token, signature and path checks.
#include "host/onebot/auth.h"

#include "common/ascii.h"
#include "host/core/secret.h"
#include "host/onebot/url.h"
#include "host/platform/hmac.h"

namespace robothost::onebot {
namespace {

// Whether `text` starts with `scheme` followed by one space, the scheme compared without case.
bool HasScheme(std::string_view text, std::string_view scheme) {
  // The size test comes first so that text[scheme.size()] stays in range: "Bearer" alone fails,
  // while "bearer abc" goes on to the case-blind prefix test.
  if (text.size() <= scheme.size() || text[scheme.size()] != ' ') return false;
  return common::StartsWithIgnoringAsciiCase(text, scheme);
}

// Everything before the first '?', or the whole target when there is none.
std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

std::string QueryValue(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The '=' right after the name keeps access_token_x=1 from matching access_token; the first
    // matching pair wins, and "access_token=" yields an empty value.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

bool PathMatches(std::string_view target, std::string_view configured) {
  const auto trim = [](std::string_view path) {
    // Only one trailing slash is dropped and a lone "/" is kept: "/onebot/" becomes "/onebot", ""
    // becomes "/", and "/a//" becomes "/a/".
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path.empty() ? std::string_view("/") : path;
  };
  return trim(TargetPath(target)) == trim(configured);
}

bool AccessTokenMatches(std::string_view authorization, std::string_view target,
                        std::string_view token) {
  if (token.empty()) return true;
  for (const std::string_view scheme : {"bearer", "token"}) {
    if (HasScheme(authorization, scheme) &&
        SameSecret(authorization.substr(scheme.size() + 1), token)) {
      return true;
    }
  }
  // Implementations percent-encode the token in a URL (a '/', '+' or '=' of a base64 token),
  // and some send it as written: either form proves the token.
  const std::string query_token = QueryValue(target, "access_token");
  // An access_token pair with an empty value never proves a non-empty token.
  if (query_token.empty()) return false;
  if (SameSecret(query_token, token)) return true;
  // The value is compared as written first and then percent-decoded; a decoding that fails proves
  // nothing.
  const std::optional<std::string> decoded = PercentDecode(query_token);
  return decoded && SameSecret(*decoded, token);
}

std::string Signature(std::string_view secret, std::string_view body) {
  platform::Sha1Digest digest;
  if (!platform::HmacSha1(secret, body, digest)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "sha1=";
  for (const unsigned char byte : digest) {
    // High nibble first: a byte 0xA3 adds "a3", and a 20-byte SHA-1 digest makes 40 digits after
    // the prefix.
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

SignatureCheck SignatureShape(std::string_view header) {
  if (header.empty()) return SignatureCheck::kMissing;
  constexpr std::string_view kPrefix = "sha1=";
  // Only lower-case hex passes, as Signature produces it, so an upper-case header counts as
  // malformed rather than wrong.
  if (header.size() != kPrefix.size() + 40 || !header.starts_with(kPrefix)) {
    return SignatureCheck::kMalformed;
  }
  for (const char c : header.substr(kPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return SignatureCheck::kMalformed;
  }
  return SignatureCheck::kGood;
}

SignatureCheck CheckSignature(std::string_view header, std::string_view secret,
                              std::string_view body) {
  const SignatureCheck shape = SignatureShape(header);
  if (shape != SignatureCheck::kGood) return shape;
  const std::string expected = Signature(secret, body);
  // When the digest cannot be computed, expected is empty and the result is kWrong without a
  // comparison.
  return !expected.empty() && SameSecret(header, expected) ? SignatureCheck::kGood
                                                           : SignatureCheck::kWrong;
}

UpgradeVerdict DecideUpgrade(const UpgradeRequest& request, std::string_view path,
                             std::string_view token) {
  UpgradeVerdict verdict;
  // Fills the shared verdict and returns a copy of it, so each refusal is a single return.
  const auto refuse = [&verdict](unsigned status, std::string reason) {
    verdict.status = status;
    verdict.reason = std::move(reason);
    return verdict;
  };
  if (!request.is_upgrade) return refuse(400, "不是 WebSocket 握手");
  if (!PathMatches(request.target, path)) {
    return refuse(404, "路径不对：" + std::string(request.target));
  }
  // The token is checked only after the path matches, so failed_login is set only for requests
  // that reached the right path.
  if (!AccessTokenMatches(request.authorization, request.target, token)) {
    verdict.failed_login = true;
    return refuse(401, "access_token 不对");
  }
  if (request.role.empty() || common::EqualsIgnoringAsciiCase(request.role, "Universal")) {
    verdict.role = ClientRole::kUniversal;
  } else if (common::EqualsIgnoringAsciiCase(request.role, "API")) {
    verdict.role = ClientRole::kApi;
  } else if (common::EqualsIgnoringAsciiCase(request.role, "Event")) {
    verdict.role = ClientRole::kEvent;
  } else {
    return refuse(
        400, "X-Client-Role 只能是 Universal、API 或 Event，收到 " + std::string(request.role));
  }
  // The body check comes last, so a request with both an unknown role and a body is refused for
  // its role.
  if (request.has_body) return refuse(400, "WebSocket 握手请求不应带有正文");
  return verdict;
}

}  // namespace robothost::onebot
