// Commands and the console's replacements of the record files exclude each other.
//
// The plugin reads the records a command changes when the command starts and writes them back
// when it ends (one commit). A restore, or an operator's edit of a user, landing between the
// two would be mixed into that write: the command's values, computed from the records as they
// were, written into the files that have just replaced them. So every call into the plugin holds
// the fence shared, and a replacement holds it alone: it waits for the command under way, and
// the next command waits for it. Reads (the console's tables, backups) need no fence: the
// store's writers' lock already makes each commit whole. One fence per process, as there is
// one plugin and one config folder per process.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace robothost {

// Held for the length of one call into the plugin.
[[nodiscard]] std::shared_lock<std::shared_mutex> HoldRecordsForCommand();

// Held for the length of one replacement of record files (a restore, a user's edit or
// deletion); waits for the command under way.
[[nodiscard]] std::unique_lock<std::shared_mutex> HoldRecordsForReplacement();

}  // namespace robothost
