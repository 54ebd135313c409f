// CQ-code escaping and message flattening.
#include "host/onebot/message_text.h"

namespace robothost::onebot {
namespace {

// Writes the segment as [CQ:type,key=value,...]. Each value is CQ-escaped and its commas become
// &#44;, so a value cannot split the key list. For {"type":"image","data":{"file":"a,b"}} the text
// gains [CQ:image,file=a&#44;b]. The type and keys are appended unescaped. A missing or non-object
// data gives just [CQ:type].
void AppendSegmentAsCqCode(const nlohmann::json& segment, std::string& text) {
  const std::string type = segment.value("type", std::string());
  text += "[CQ:" + type;
  if (const auto data = segment.find("data"); data != segment.end() && data->is_object()) {
    for (const auto& [key, value] : data->items()) {
      // Non-string values (numbers, booleans, nested objects) are written as their JSON text, so a
      // number 5 becomes 5.
      const std::string raw = value.is_string() ? value.get<std::string>() : value.dump();
      std::string escaped = EscapeCqText(raw);
      std::string with_commas;
      for (char c : escaped) {
        if (c == ',') {
          with_commas += "&#44;";
        } else {
          with_commas += c;
        }
      }
      text += "," + key + "=" + with_commas;
    }
  }
  text += "]";
}

}  // namespace

// Example: a[b]&c becomes a&#91;b&#93;&amp;c, while a comma passes through unchanged.
std::string EscapeCqText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '[':
        escaped += "&#91;";
        break;
      case ']':
        escaped += "&#93;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string UnescapeCqText(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"&amp;", '&'}, {"&#91;", '['}, {"&#93;", ']'}, {"&#44;", ','}};
  std::string plain;
  plain.reserve(text.size());
  // Scans left to right. After a match, i jumps past the whole escape, so the output is never
  // rescanned: &amp;#91; yields &#91;, not [. An & that starts no known escape, as in &x, is
  // copied as it is.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [escape, character] : kEscapes) {
        if (text.substr(i).starts_with(escape)) {
          plain += character;
          i += escape.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) plain += text[i++];
  }
  return plain;
}

// The string format is split at each [CQ: ... ] span. Text outside the spans is unescaped and the
// spans are copied verbatim; a [CQ: with no closing ] leaves the rest as plain text. So hi
// &#91;x&#93;[CQ:at,qq=1] gives hi [x][CQ:at,qq=1]. In the array format, one malformed segment
// makes the whole result nullopt.
std::optional<std::string> MessagePlainText(const nlohmann::json& message) {
  if (message.is_string()) {
    // Text between CQ codes is escaped; the CQ codes themselves stay as they are.
    const std::string& raw = message.get_ref<const std::string&>();
    std::string text;
    std::size_t position = 0;
    while (position < raw.size()) {
      const std::size_t code = raw.find("[CQ:", position);
      const std::size_t code_end = code == std::string::npos ? code : raw.find(']', code);
      if (code_end == std::string::npos) {
        text += UnescapeCqText(std::string_view(raw).substr(position));
        break;
      }
      text += UnescapeCqText(std::string_view(raw).substr(position, code - position));
      text.append(raw, code, code_end + 1 - code);
      position = code_end + 1;
    }
    return text;
  }
  if (!message.is_array()) return std::nullopt;
  std::string text;
  for (const nlohmann::json& segment : message) {
    if (!segment.is_object()) return std::nullopt;
    const auto type = segment.find("type");
    if (type == segment.end() || !type->is_string()) return std::nullopt;
    if (*type == "text") {
      const auto data = segment.find("data");
      if (data == segment.end() || !data->is_object()) return std::nullopt;
      const auto value = data->find("text");
      if (value == data->end() || !value->is_string()) return std::nullopt;
      text += value->get_ref<const std::string&>();
    } else {
      AppendSegmentAsCqCode(segment, text);
    }
  }
  return text;
}

}  // namespace robothost::onebot
