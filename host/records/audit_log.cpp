// The audit file, read whole and replaced on each append.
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
  std::string text;
  const std::optional<std::string> native = platform::NarrowSystemPath(path_);
  if (path_.empty() || !native) return Status::Error("无法写入操作记录文件 " + path_);
  if (platform::IsFile(path_) && !platform::ReadWholeFile(path_, text)) {
    return Status::Error("无法读取操作记录文件 " + path_ + "，没有追加");
  }
  // A last line cut short (by hand) keeps its own line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line;
  text += '\n';
  if (!ReplaceHostFile(*native, text)) return Status::Error("无法写入操作记录文件 " + path_);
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
