// The console's audit log: one line per change an operator made through the console (settings,
// user edits and deletions, group switches), in the file robothost-audit.jsonl beside the records
// (where the groups' switches file is). Each line is appended and flushed to the disk before
// the change is answered; a crash in the middle of an append can only cut that last line short,
// never touch the earlier ones, and the next append starts a line of its own. The lines are
// the caller's (the console writes one JSON object each); the log only keeps them in order.
// One thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/status.h"

namespace robothost::records {

inline constexpr std::string_view kAuditFileName = "robothost-audit.jsonl";

// The audit file of the run directory: beside config/, where the records are.
std::string AuditLogPath(const std::string& run_directory);

// The folder backups/ of the run directory, beside config/ as well.
std::string BackupsDirectory(const std::string& run_directory);

class AuditLog {
 public:
  // `path` in UTF-8, as the host's other paths; empty: nothing is kept and appends fail.
  explicit AuditLog(std::string path) : path_(std::move(path)) {}

  // Appends `line` (no line break in it) and a line break, flushed to the disk. An error with a
  // Chinese reason when it could not be written (a part of it may have been).
  Status Append(std::string_view line);

  // At most `count` of the last lines, newest first; none when there is no file yet. An error
  // with a Chinese reason when the file exists but cannot be read.
  Status Newest(std::size_t count, std::vector<std::string>& lines) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  // Whether the file is known to end with a whole line: true after this log's own append.
  bool ends_whole_ = false;
};

}  // namespace robothost::records
