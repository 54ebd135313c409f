// The host's own chat commands, answered by the host before a line reaches the plugin's
// triggers: the table of them with their default triggers, the settings that change a trigger
// or turn a command off, the check at start against the triggers of the plugin's descriptor,
// and the matching of a chat line. What each command answers is its mode's business.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/status.h"
#include "host/core/descriptor.h"

namespace robothost {

enum class HostCommandId { kExperienceBoard, kWageBoard, kMyRank, kGroupOff, kGroupOn };

// Whether `id` is one of the two switches that turn a group's commands off and on: they are
// answered in a group that is off, and to its admins and the operator only.
bool IsGroupSwitch(HostCommandId id);

struct HostCommandDefinition {
  HostCommandId id;
  std::string_view key;              // its name in the settings
  std::string_view default_trigger;  // UTF-8
  std::string_view description;      // UTF-8, for the command lists
};

// Every host command, in the order the lists show them. All are on by default.
std::span<const HostCommandDefinition> HostCommandDefinitions();

// The operator's changes: a trigger (UTF-8) for each key named, the empty text for a command
// turned off. Keys not named keep their default trigger.
struct HostCommandSettings {
  std::map<std::string, std::string, std::less<>> triggers;
};

// Sets the trigger of the command `key` ("" turns it off). An error with a Chinese message that
// lists the keys when no host command has that key.
Status SetHostTrigger(HostCommandSettings& settings, std::string_view key, std::string trigger);

// Reads "key=trigger" (the terminal's option; "key=" turns the command off) into `settings`.
// An error with a Chinese message without '=' or for an unknown key.
Status ReadHostTriggerAssignment(HostCommandSettings& settings, std::string_view assignment);

// A host command in effect.
struct HostCommand {
  HostCommandId id;
  std::string_view key;
  std::string trigger;  // GBK: a chat line that is exactly this text runs the command
  std::string name;     // the trigger in UTF-8, as the lists and the console name it
  std::string_view description;
};

// The commands in effect: each command's trigger from `settings` or its default, commands
// turned off left out, in the order of HostCommandDefinitions. An error with a Chinese message
// for the operator when a trigger holds a line break or a character outside GBK, when two
// commands share a trigger, or when the plugin's descriptor already answers a trigger (a line
// that is the trigger matches one of `plugin`'s commands): the host would take that line from
// the plugin.
Status ResolveHostCommands(const HostCommandSettings& settings,
                           const std::vector<CommandEntry>& plugin,
                           std::vector<HostCommand>& commands);

// The command whose trigger is the whole GBK line, compared byte for byte (nothing trimmed);
// null when none is.
const HostCommand* MatchHostCommand(const std::vector<HostCommand>& commands,
                                    std::string_view gbk_line);

}  // namespace robothost
