// The audit file: appended a line at a time, read from its end.
#include "host/records/audit_log.h"

#include <optional>
#include <utility>

#include "host/platform/files.h"
#include "host/records/group_switches.h"
#include "host/records/host_file.h"

namespace robothost::records {

std::string AuditLogPath(const std::string& run_directory) {
  return BesideRecords(run_directory, kAuditFileName);
}

std::string BackupsDirectory(const std::string& run_directory) {
  return BesideRecords(run_directory, "backups");
}

Status AuditLog::Append(std::string_view line) {
  const std::optional<std::string> native = platform::NarrowSystemPath(path_);
  if (path_.empty() || !native) {
    return Status::Error("无法写入操作记录文件 " + path_);
  }
  std::string text(line);
  text += '\n';
  if (!platform::IsFile(path_)) {
    // The first line makes the file, durably with its directory entry.
    if (!ReplaceHostFile(*native, text)) {
      return Status::Error("无法写入操作记录文件 " + path_);
    }
    ends_whole_ = true;
    return Status::Ok();
  }
  if (!ends_whole_) {
    // Once per run, and again after a failed append: a last line cut short (by a crash in the
    // middle of an append, or by hand) keeps its own line, so the new one is not glued to it.
    std::string existing;
    if (!platform::ReadWholeFile(path_, existing)) {
      return Status::Error("无法读取操作记录文件 " + path_ + "，没有追加");
    }
    if (!existing.empty() && existing.back() != '\n') text.insert(text.begin(), '\n');
  }
  ends_whole_ = platform::AppendToFile(path_, text);
  if (!ends_whole_) {
    return Status::Error("无法写入操作记录文件 " + path_);
  }
  return Status::Ok();
}

Status AuditLog::Newest(std::size_t count, std::vector<std::string>& lines) const {
  lines.clear();
  if (path_.empty() || (!platform::IsFile(path_) && !platform::IsDirectory(path_))) {
    return Status::Ok();
  }
  std::string text;
  if (platform::IsDirectory(path_) || !platform::ReadWholeFile(path_, text)) {
    return Status::Error("无法读取操作记录文件 " + path_);
  }
  std::size_t end = text.size();
  while (end > 0 && lines.size() < count) {
    if (text[end - 1] == '\n') --end;
    const std::size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
    const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    end = start;
  }
  return Status::Ok();
}

}  // namespace robothost::records
