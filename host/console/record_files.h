// The files a backup of the robot holds: the players' records and the operator's settings, as
// the plugin keeps them in config/. Module code, like records: names and contents are GBK.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace robothost::console::records {

struct RecordFile {
  std::string name;     // the file's name in config/
  std::string content;  // its bytes
};

// Every such file that exists, in a fixed order, read within one hold of the store's writers'
// lock, so that no command's commit is half in them. Nothing when the directory cannot be
// reached or a file exists but cannot be read.
std::optional<std::vector<RecordFile>> ReadRecordFiles();

}  // namespace robothost::console::records
