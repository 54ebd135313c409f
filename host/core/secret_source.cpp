// Reading a secret from the environment or a file.
#include "host/core/secret_source.h"

#include <optional>

#include "host/platform/files.h"
#include "host/platform/process.h"

namespace robothost {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The secret in a file's text: an editor's byte order mark and the line break that `echo` and
// most editors add at the end are not part of it.
std::string_view SecretText(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Status ReadSecret(const SecretSource& source, std::string& value) {
  if (!source.variable.empty()) {
    const std::optional<std::string> variable =
        platform::EnvironmentVariable(std::string(source.variable));
    if (variable && !variable->empty()) {
      value = *variable;
      return Status::Ok();
    }
  }
  if (source.file.empty()) return Status::Ok();
  std::string text;
  if (!platform::ReadWholeFile(source.file, text)) {
    return Status::Error("无法读取" + std::string(source.what) + "文件 " + source.file);
  }
  const std::string_view secret = SecretText(text);
  if (secret.empty())
    return Status::Error(std::string(source.what) + "文件 " + source.file + " 是空的");
  value = std::string(secret);
  return Status::Ok();
}

}  // namespace robothost
