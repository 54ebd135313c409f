// Settings files saved in the wrong character set. The plugin reads every file of config/ as
// GBK; a file an editor saved as UTF-8 keeps its records readable (numbers and ASCII keys) but
// loses every Chinese section and key to the plugin, silently: its level names, titles and
// settings are simply not there. The host notices such files, says so, and converts them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/files.h"

namespace robothost {

// Whether `content`, a file the plugin reads as GBK, was saved as UTF-8: it starts with UTF-8's
// byte order mark and is UTF-8 after it (the mark alone spoils the first section header), or it
// is well-formed UTF-8 with characters beyond ASCII and is not sensible GBK. Sensible GBK is a
// text whose two-byte characters all lie in GB2312's rows (first and second byte 0xA1..0xFE),
// as the operator's own Chinese does; UTF-8's Chinese read as GBK never stays there for long.
// Plain ASCII, and any text that is not UTF-8, gives false.
bool SavedAsUtf8(std::string_view content);

// The GBK form of the UTF-8 settings text `content` (a byte order mark dropped, every line
// ending kept), or the reason in Chinese why it has none: the first character GBK lacks, with
// its line number.
struct GbkSettings {
  std::optional<std::string> gbk;
  std::string problem;
};
GbkSettings ConvertSettingsToGbk(std::string_view content);

// The command that converts the file at `path` with the program at `program`, quoted where a
// shell needs it.
std::string ToGbkCommand(const std::string& program, const std::string& path);

// The operator's warning about `path` saved as UTF-8, with the command that converts it.
std::string Utf8SettingsWarning(const std::string& program, const std::string& path);

// Watches the plugin's files in one config directory for files saved as UTF-8.
class SettingsEncodingWatch {
 public:
  struct Change {
    bool warning = false;  // a file turned UTF-8 (true), or a warned-about file is fine again
    std::string message;   // Chinese, for the log or the terminal
  };

  // `program` is the robothost to name in the converting command.
  SettingsEncodingWatch(std::string config_directory, std::string program);

  // Looks at the files whose size or modification time changed since the last call (on the
  // first call, every file that exists): each that is now saved as UTF-8 gives a warning, each
  // warned about before that no longer is gives a note. A file that went away is forgotten.
  std::vector<Change> Poll();

  // The warnings that hold after the last Poll, one per file, in the order of the plugin's files.
  std::vector<std::string> Warnings() const;

 private:
  struct Seen {
    platform::FileVersion version;
    bool utf8 = false;
  };
  std::string config_directory_;
  std::string program_;
  std::map<std::string, Seen> seen_;  // by file name
};

}  // namespace robothost
