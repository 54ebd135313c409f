// The console's audit log: one line per change an operator made through the console (settings,
// user edits and deletions, group switches), in the file robothost-audit.jsonl beside the records
// (where the groups' switches file is). Each append replaces the file durably, as the plugin
// writes its records, so a crash or a full disk leaves every earlier line whole. The lines are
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

  // Appends `line` (no line break in it) and a line break. An error with a Chinese reason when
  // the file was left as it was.
  Status Append(std::string_view line);

  // At most `count` of the last lines, newest first; none when there is no file yet. An error
  // with a Chinese reason when the file exists but cannot be read.
  Status Newest(std::size_t count, std::vector<std::string>& lines) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace robothost::records
