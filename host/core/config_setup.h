// The config directory a newcomer needs: created on first start and given example level names
// and titles, without ever changing what is already there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/base/status.h"

namespace robothost {

struct ConfigSetup {
  bool created_directory = false;
  std::vector<std::string> renamed;         // what was renamed from the other platform's names
  std::vector<std::string> created_files;   // file names copied from the examples
  std::vector<std::string> added_sections;  // "file [section]" appended to an existing file
  std::vector<std::string> problems;        // what could not be done, in Chinese
  // Why config/ cannot be written, with the fix, in Chinese; empty when it can. The plugin would
  // lose every player's progress there, so the host must not start.
  std::string unwritable;
};

// Makes sure `run_directory`/config exists, that the plugin's files in it carry this platform's
// names (a file copied from the other platform under its GBK or UTF-8 name is renamed, never
// over an existing one), that the directory takes new files, and, when `examples_directory` is
// not empty, that each example file's sections exist in it. The rule is additive only:
// - a profile file that does not exist is created as a copy of its example;
// - a profile file that exists but lacks one of the example's sections gets that section
//   (header and keys, as in the example) appended at its end;
// - a section that exists is never touched, even when it is empty or lacks keys;
// - a file saved as UTF-8 (see SavedAsUtf8) gets nothing: its sections are there, unreadable
//   to the plugin until it is converted.
// An example file that is missing is skipped silently. Section headers are compared byte for
// byte at GBK character boundaries, after blanks around them are dropped.
ConfigSetup PrepareConfigDirectory(const std::string& run_directory,
                                   const std::string& examples_directory);

// Points the plugin's nickname lookup at `address` (the host's own service, "http://host:port")
// by writing config/昵称服务.ini, but only when that file does not exist: an operator's address
// is never replaced. True when it wrote the file, false when the file exists; an error with the
// reason when it cannot be written.
Result<bool> WriteNicknameSettingIfMissing(const std::string& run_directory,
                                           const std::string& address);

// The nickname service address in config/昵称服务.ini ([昵称服务] 地址, blanks around it dropped),
// in UTF-8; nothing when the file, the section or the key is missing.
std::optional<std::string> NicknameSetting(const std::string& run_directory);

}  // namespace robothost
