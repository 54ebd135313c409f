// Secrets kept off the command line, where every local user would see them (ps,
// /proc/<pid>/cmdline): the access token and the console password come from the environment or
// from a file that only the host's user can read.
#pragma once

#include <string>
#include <string_view>

#include "host/base/status.h"

namespace robothost {

// The environment variables that hold the secrets, for containers and service managers.
inline constexpr std::string_view kAccessTokenVariable = "ROBOTHOST_ACCESS_TOKEN";
inline constexpr std::string_view kConsolePasswordVariable = "ROBOTHOST_CONSOLE_PASSWORD";

// Where a secret may come from besides the value given in the settings.
struct SecretSource {
  std::string_view variable;  // an environment variable, set and not empty, wins; empty: none
  std::string file;           // a file holding the secret; empty: none
  std::string_view what;      // the secret's name in messages ("访问令牌")
};

// Replaces `value` with the secret from `source`: the environment variable when it is set and
// not empty, otherwise the file when one is named (its text, without a UTF-8 byte order mark and
// without the blanks and line breaks at its ends). Neither given: `value` stays as it is. An
// error with a Chinese message when the file cannot be read or holds nothing.
Status ReadSecret(const SecretSource& source, std::string& value);

}  // namespace robothost
