// Where the groups' switches are kept and the gate that reads and writes them, for both chat
// modes and the console.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/core/command_gate.h"

namespace robothost::records {

// The file or folder `name` beside config/ in the run directory (its real parent when config/
// is a link to a state directory, as the Debian package installs it).
std::string BesideRecords(const std::string& run_directory, std::string_view name);

// The switches file of the run directory: beside config/, where the records are (its real
// parent when config/ is a link to a state directory, as the Debian package installs it).
std::string GroupSwitchPath(const std::string& run_directory);

// Reads the switches file (none yet: every group follows the default) and makes the gate that
// writes it back durably. An error with a Chinese message naming the file when the file exists
// but cannot be read or is not in its form: it is never overwritten then.
Result<std::unique_ptr<CommandGate>> OpenCommandGate(const std::string& run_directory,
                                                     const CommandLimits& limits);

}  // namespace robothost::records
