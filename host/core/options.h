// The command line of each mode of the host, read by one rule from a table of the mode's
// options: "--name value" or "--name=value" for an option that takes a value, "--name" for a
// switch, the last of a repeated option winning. The first unusable argument ends the reading
// with a message that starts with the mode's name; the exit codes are shared by every mode.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/status.h"

namespace robothost {

inline constexpr int kExitFailure = 1;  // the plugin or a listening address failed
inline constexpr int kExitUsage = 2;    // unusable options or settings

// What an option's value must be.
enum class OptionValue {
  kNone,    // a switch: no value ("--name=value" is read as the switch)
  kText,    // any UTF-8 text, the empty text included
  kName,    // UTF-8 text that is not empty
  kNumber,  // a QQ or group number: 1 to 20 ASCII digits
  kPort,    // a TCP port, 0 to 65535, or "off"
};

struct Option {
  std::string_view name;        // "--qq"
  std::string_view alias;       // another name, such as "-h"; empty for none
  std::string_view value_name;  // the value as the help names it ("QQ号"); empty for a switch
  OptionValue value = OptionValue::kNone;
  std::string help;                      // what it does; a line break starts an indented line
  std::function<void(std::string)> set;  // takes the value (empty for a switch)
};

// The switches every mode has: --no-examples, which leaves the example level names and titles
// out of a first start, --help (-h) and --version.
Option NoExamplesOption(bool& examples);
Option HelpOption(bool& help);
Option VersionOption(bool& version);

// The line --version prints: "robothost 2.0.0" and a line break.
std::string VersionLine();

// --nickname-port: the port of the host's own nickname service on 127.0.0.1; nothing for "off"
// (no service). `port` holds the default, which the help names, until the option is given.
Option NicknamePortOption(std::optional<std::uint16_t>& port);

// Reads `arguments` (UTF-8) with the options of the mode `program` ("robothost"). True when
// every argument is an option of the table with a usable value, each of which has been set;
// otherwise an error with a message for standard error (ending in a line break).
Status ReadOptions(const std::vector<std::string>& arguments, const std::vector<Option>& options,
                   std::string_view program);

// Whether `text` is a QQ or group number as the host takes one: 1 to 20 ASCII digits.
bool IsQqNumber(std::string_view text);

// The lines that describe `options` in a usage text: the name and value name from column 3,
// the help from column 19.
std::string DescribeOptions(const std::vector<Option>& options);

}  // namespace robothost
