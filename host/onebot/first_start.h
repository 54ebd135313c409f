// The first start without a settings file: "robothost onebot" writes one with a random access
// token and console password, listening on this machine only, and tells the operator in Chinese
// what to enter in the OneBot implementation.
#pragma once

#include <functional>
#include <string>

#include "host/base/status.h"

namespace robothost::onebot {

// The settings file "robothost onebot" reads when --config is not given: onebot.json in the
// current folder, as the OneBot implementations keep theirs.
inline constexpr const char* kDefaultSettingsFile = "onebot.json";

// Where a first start listens: both on loopback, so nothing is open to the network until the
// operator edits the file.
inline constexpr const char* kFirstStartHost = "127.0.0.1";
inline constexpr int kFirstStartPort = 8080;
inline constexpr const char* kFirstStartPath = "/onebot/v11/ws";
inline constexpr int kFirstStartConsolePort = 8090;

// The secrets of a first start: an access token and a console password, each a fresh random
// text from `random_secret`.
struct FirstStartSecrets {
  std::string access_token;
  std::string console_password;
};
FirstStartSecrets MakeFirstStartSecrets(const std::function<std::string()>& random_secret);

// The settings file's text (JSON with // comments, which the settings reader accepts).
std::string FirstStartSettingsText(const FirstStartSecrets& secrets);

// What the operator reads after the file is written: where it is, the token and the password,
// and what to enter in NapCat, Lagrange.OneBot and LLOneBot.
std::string FirstStartInstructions(const std::string& path, const FirstStartSecrets& secrets);

// Writes the settings file at `path`, which must not exist, readable by the current user only.
// An error with a Chinese message when it cannot be created.
Status WriteFirstStartSettings(const std::string& path, const FirstStartSecrets& secrets);

}  // namespace robothost::onebot
