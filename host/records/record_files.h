// The files a backup of the robot holds: the players' records and the operator's settings, as
// the plugin keeps them in config/. Module code, like records: names and contents are GBK.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace robothost::records {

struct RecordFile {
  std::string name;     // the file's name in config/
  std::string content;  // its bytes
};

// Every such file that exists, in a fixed order, read within one hold of the store's writers'
// lock, so that no command's commit is half in them. Nothing when the directory cannot be
// reached or a file exists but cannot be read.
std::optional<std::vector<RecordFile>> ReadRecordFiles();

// The names of the files a backup may hold, in their order.
std::vector<std::string> RecordFileNames();

enum class RestoreResult {
  kRestored,
  kNotKept,  // `keep` failed: nothing replaced
  kFailed,   // a file could not be read or replaced: nothing replaced (or put back)
  kTorn,     // a replacement failed and putting back the files replaced before it failed too
};

// Replaces each file of `files` (names among RecordFileNames) by its content, all within one
// hold of the store's writers' lock, so a command sees all the old files or all the new ones.
// First, under the same hold, `keep` is handed the files as they are (as ReadRecordFiles reads
// them), to keep a copy of the state being replaced; nothing is replaced unless it succeeds.
// Files of a backup that `files` does not hold are left as they are.
RestoreResult ReplaceRecordFiles(const std::vector<RecordFile>& files,
                                 const std::function<bool(const std::vector<RecordFile>&)>& keep);

}  // namespace robothost::records
