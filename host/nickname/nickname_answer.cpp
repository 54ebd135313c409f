// The nickname service's request and answer, as plain functions.
#include "host/nickname/nickname_answer.h"

#include <algorithm>

#include "host/core/options.h"
#include "host/text/gb18030.h"

namespace robothost::nickname {
namespace {

constexpr std::string_view kEllipsis = "…";

// The name's GB18030 bytes with nothing in them that the plugin's markers could catch.
std::string NameBytes(std::string_view name) {
  std::string cleaned;
  for (const char c : name) {
    if (c == '"') {
      cleaned += "＂";
    } else if (c != '\0') {
      cleaned += c;
    }
  }
  // Every source gives UTF-8; a name that is not would be garbled, so it is no name.
  return text::Utf8ToGb18030(cleaned).value_or(std::string());
}

// `bytes` cut to whole characters of at most `limit` bytes.
std::string CutAtCharacter(const std::string& bytes, std::size_t limit) {
  std::size_t end = 0;
  while (end < bytes.size()) {
    const std::size_t length = std::max<std::size_t>(text::DecodeGb18030(bytes, end).length, 1);
    if (end + length > limit) break;
    end += length;
  }
  return bytes.substr(0, end);
}

}  // namespace

std::optional<std::string> RequestedQq(std::string_view target) {
  const std::string_view::size_type question = target.find('?');
  if (target.substr(0, question) != kLookupPath || question == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::string_view::size_type amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("uins=")) {
      const std::string_view qq = pair.substr(5);
      if (!IsQqNumber(qq)) return std::nullopt;
      return std::string(qq);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string AnswerBody(const std::string& qq, const std::optional<std::string>& name) {
  std::string field = name ? NameBytes(*name) : std::string();
  if (field.size() > kLongestName) {
    const std::string ellipsis = *text::Utf8ToGb18030(kEllipsis);
    field = CutAtCharacter(field, kLongestName - ellipsis.size()) + ellipsis;
  }
  return "{\"" + qq + "\":[0,\"" + field + "\",0]}";
}

}  // namespace robothost::nickname
