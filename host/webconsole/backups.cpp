// Backup zips, their names in backups/, and the schedule of OneBot mode.
#include "host/webconsole/backups.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/ascii.h"
#include "host/archive/zip.h"
#include "host/core/log.h"
#include "host/platform/clock.h"
#include "host/platform/files.h"
#include "host/records/group_switches.h"
#include "host/records/host_file.h"
#include "host/text/gbk.h"

namespace robothost::webconsole {
namespace {

// Reads a run of ASCII digits as a decimal number. Callers pass only runs already checked to be
// digits and at most six long, so "07" gives 7 and the value stays within int.
int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// tm_isdst -1 lets mktime decide whether daylight saving held at that moment, rather than trusting
// the flag in the tm, which is zero in a value-initialised BackupStamp.
SystemTime FromLocal(std::tm local) {
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Breaks the clock time into local calendar fields at whole-second precision, through the platform
// layer.
std::tm ToLocal(SystemTime time) {
  return platform::LocalCalendarTime(std::chrono::system_clock::to_time_t(time));
}

}  // namespace

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. Every field is zero-padded,
// so names sort as their times do; the 15 characters fit the 32-byte buffer.
std::string FileTime(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string BackupZip(const std::vector<records::RecordFile>& files, const CommandGate* gate,
                      const std::tm& local) {
  std::vector<archive::ZipEntry> entries;
  for (const records::RecordFile& file : files) {
    // Record file names are converted from GBK so the zip's entry names are UTF-8; contents go in
    // as read.
    entries.push_back({text::GbkToUtf8(file.name), file.content});
  }
  // The switches as the gate holds them are what its file holds: it takes a change only once
  // the file is written.
  if (gate != nullptr) {
    entries.push_back({std::string(kGroupSwitchFileName), gate->SwitchesText()});
  }
  // Every entry carries the same time, the moment the backup stands for, in calendar numbers
  // rather than tm's 1900- and 0-based fields.
  const archive::ZipTime time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour,        local.tm_min,     local.tm_sec};
  return archive::WriteZip(entries, time);
}

std::optional<WrittenBackup> WriteBackupFile(const std::string& directory, std::string_view prefix,
                                             const std::vector<records::RecordFile>& files,
                                             const CommandGate* gate, const std::tm& local) {
  // If the folder is missing and cannot be made, nothing is written and the caller gets nothing.
  if (!platform::IsDirectory(directory) && !platform::MakeDirectory(directory)) return std::nullopt;
  const std::string stem = std::string(prefix) + FileTime(local);
  WrittenBackup written;
  written.name = stem + ".zip";
  // Counts up from -2 until a name is free, so two backups within one second never overwrite each
  // other. ScheduledBackupStamp accepts exactly these numbers.
  for (int n = 2; platform::IsFile(platform::JoinPath(directory, written.name)); ++n) {
    written.name = stem + "-" + std::to_string(n) + ".zip";
  }
  written.path = platform::JoinPath(directory, written.name);
  const std::optional<std::string> native = platform::NarrowSystemPath(written.path);
  const std::string zip = BackupZip(files, gate, local);
  // A path with no narrow system form, or a failed write, leaves no backup and returns nothing.
  if (!native || !records::ReplaceHostFile(*native, zip)) return std::nullopt;
  written.size = zip.size();
  return written;
}

std::optional<BackupStamp> ScheduledBackupStamp(std::string_view name) {
  if (!name.starts_with(kScheduledBackupPrefix) || !name.ends_with(".zip")) return std::nullopt;
  // `rest` is what lies between the prefix and ".zip". For robothost-backup-YYYYMMDD-HHMMSS-2.zip
  // it is YYYYMMDD-HHMMSS-2.
  std::string_view rest =
      name.substr(kScheduledBackupPrefix.size(),
                  name.size() - kScheduledBackupPrefix.size() - std::string_view(".zip").size());
  // YYYYMMDD-HHMMSS, then -N (2 or more, as WriteBackupFile numbers them) or nothing.
  if (rest.size() < 15 || rest[8] != '-' || !common::AllAsciiDigits(rest.substr(0, 8)) ||
      !common::AllAsciiDigits(rest.substr(9, 6))) {
    return std::nullopt;
  }
  BackupStamp stamp;
  stamp.stamp = std::string(rest.substr(0, 15));
  rest.remove_prefix(15);
  if (!rest.empty()) {
    // After the stamp only -N may follow: a dash, then at most six digits not starting with 0, so
    // -02 is refused.
    const std::string_view number = rest.substr(1);
    if (rest[0] != '-' || !common::AllAsciiDigits(number) || number.size() > 6 ||
        number[0] == '0') {
      return std::nullopt;
    }
    stamp.number = Number(number);
    // -1 passes the digit checks but is refused here, since WriteBackupFile starts its numbers at
    // -2.
    if (stamp.number < 2) return std::nullopt;
  }
  std::tm& local = stamp.local;
  // The digits go into tm's own bases, the year from 1900 and the month from 0.
  local.tm_year = Number(stamp.stamp.substr(0, 4)) - 1900;
  local.tm_mon = Number(stamp.stamp.substr(4, 2)) - 1;
  local.tm_mday = Number(stamp.stamp.substr(6, 2));
  local.tm_hour = Number(stamp.stamp.substr(9, 2));
  local.tm_min = Number(stamp.stamp.substr(11, 2));
  local.tm_sec = Number(stamp.stamp.substr(13, 2));
  // A stamp FileTime could have written: a real month and day, a time of day (a leap second
  // allowed). The day is checked against the month by a round trip through the calendar.
  std::tm check = local;
  check.tm_isdst = -1;
  // mktime normalises an impossible day. For example, 31 April comes back as 1 May; check.tm_mday
  // is then 1, not 31, so the name is refused. The same happens to 29 February in a year that has
  // none.
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 60 || std::mktime(&check) == -1 ||
      check.tm_mday != local.tm_mday) {
    return std::nullopt;
  }
  return stamp;
}

std::vector<std::string> BackupsToPrune(const std::vector<std::string>& names, std::size_t keep) {
  std::vector<std::pair<BackupStamp, std::string>> backups;
  for (const std::string& name : names) {
    if (auto stamp = ScheduledBackupStamp(name)) backups.emplace_back(std::move(*stamp), name);
  }
  // Sorts oldest first by BackupStamp's order: the stamp, then -N.
  std::sort(backups.begin(), backups.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> prune;
  // Writing i + keep < size rather than i < size - keep avoids unsigned wrap-around. With 16
  // backups and keep 14, i runs over 0 and 1, the two oldest; with 10 backups nothing is pruned.
  for (std::size_t i = 0; i + keep < backups.size(); ++i) prune.push_back(backups[i].second);
  return prune;
}

SystemTime NextBackupDue(std::optional<SystemTime> last_written,
                         std::optional<SystemTime> last_failed, std::chrono::hours interval,
                         SystemTime now) {
  // With no backup yet, it is due now. The min caps a last backup that seems to lie ahead after
  // the clock was put back: one 3 days ahead with a 24 h interval gives now + 24 h, not 4 days
  // ahead.
  SystemTime due = last_written ? std::min(*last_written + interval, now + interval) : now;
  // A failure at or after the last written backup switches to the retry delay. With a 24 h
  // interval and a 1 h retry, a failure at 10:00 makes the next try 11:00.
  if (last_failed && (!last_written || *last_failed >= *last_written)) {
    const std::chrono::hours retry = std::min(interval, kBackupRetry);
    due = std::min(*last_failed + retry, now + retry);
  }
  // Never earlier than now: a last backup 30 hours ago with a 24 h interval becomes due at once.
  return std::max(due, now);
}

std::optional<SystemTime> NewestScheduledBackup(const std::string& directory) {
  std::vector<std::string> names;
  // A folder that cannot be listed, such as one not yet made, counts as having no backup.
  if (!platform::ListFiles(directory, names)) return std::nullopt;
  std::optional<BackupStamp> newest;
  for (const std::string& name : names) {
    auto stamp = ScheduledBackupStamp(name);
    if (stamp && (!newest || *newest < *stamp)) newest = std::move(stamp);
  }
  if (!newest) return std::nullopt;
  return FromLocal(newest->local);
}

ScheduledBackupResult TakeScheduledBackup(const std::string& directory, const CommandGate* gate,
                                          const std::tm& local) {
  ScheduledBackupResult result;
  // Without every record file read, nothing is written.
  const std::optional<std::vector<records::RecordFile>> files = records::ReadRecordFiles();
  if (!files) {
    result.error = "无法读取记录文件";
    return result;
  }
  // Written with the scheduled prefix, so this backup itself counts toward the kept ones.
  result.written = WriteBackupFile(directory, kScheduledBackupPrefix, *files, gate, local);
  if (!result.written) {
    result.error = "无法写入备份文件夹 " + directory;
    return result;
  }
  std::vector<std::string> names;
  // A listing failure after the write is only a prune error: `written` stays set, and the caller
  // treats the backup as written.
  if (!platform::ListFiles(directory, names)) {
    result.prune_error = "无法列出备份文件夹 " + directory + " 里的文件";
    return result;
  }
  for (const std::string& name : BackupsToPrune(names, kScheduledBackupsKept)) {
    if (platform::RemoveFile(platform::JoinPath(directory, name))) {
      result.removed.push_back(name);
    } else {
      // Failed removals are gathered into one line, names after the first joined by 、; the other
      // removals still go ahead.
      result.prune_error += (result.prune_error.empty() ? "无法删除旧的备份 " : "、") + name;
    }
  }
  return result;
}

std::optional<std::string> BackupFailureLog::Failed(std::string_view error) {
  // Every failure is counted, but only the first of a run, when the count was zero, yields a line.
  if (failures_++ > 0) return std::nullopt;
  return "定时备份失败：" + std::string(error) + "；主机照常运行，" +
         std::to_string(kBackupRetry.count()) + " 小时后再试（再失败不再逐次记录）";
}

std::optional<std::string> BackupFailureLog::Written() {
  // Reads the run's count and resets it in one step, so the next failure starts a new run and is
  // logged in full again.
  const std::int64_t failures = std::exchange(failures_, 0);
  if (failures == 0) return std::nullopt;
  return "定时备份恢复正常，之前连续失败了 " + std::to_string(failures) + " 次";
}

BackupSchedule::BackupSchedule(std::string directory, std::chrono::hours interval,
                               const CommandGate* gate, RunStatus& status,
                               records::RecordsThread& records)
    : directory_(std::move(directory)),
      interval_(interval),
      gate_(gate),
      status_(status),
      records_(records) {
  // Started in the body, after every member Loop reads is set.
  thread_ = std::thread([this] { Loop(); });
}

BackupSchedule::~BackupSchedule() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex, so Loop cannot miss it between testing the predicate and sleeping. The
    // join then waits for a backup under way.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackupSchedule::Loop() {
  // The first due time follows the newest backup already in the folder, so a restart does not take
  // an extra one. Failures are not carried across runs.
  std::optional<SystemTime> last_written = NewestScheduledBackup(directory_);
  std::optional<SystemTime> last_failed;
  BackupFailureLog failures;
  for (;;) {
    const SystemTime due =
        NextBackupDue(last_written, last_failed, interval_, std::chrono::system_clock::now());
    status_.BackupsScheduled(interval_.count(), due);
    {
      std::unique_lock lock(mutex_);
      // Returns true only when stopping_ is set. Reaching `due` with stopping_ false falls through
      // to take a backup.
      if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
    }
    // The time is read again after the wait, and the backup is stamped with it rather than with
    // `due`.
    const SystemTime now = std::chrono::system_clock::now();
    std::optional<ScheduledBackupResult> result;
    // Runs on the records thread so the files are read at one moment. `result` stays empty when
    // the task did not run.
    records_.Run([&](records::UserCache&) {
      result = TakeScheduledBackup(directory_, gate_, ToLocal(now));
    });
    if (!result) return;  // the records thread is stopping: so is the host
    if (!result->written) {
      // Sets the retry clock, so the next wait is kBackupRetry rather than the interval.
      last_failed = now;
      status_.BackupFailed({now, result->error});
      if (const auto line = failures.Failed(result->error)) LogError(*line);
      continue;
    }
    last_written = now;
    const WrittenBackup& written = *result->written;
    status_.BackupWritten({now, written.name, static_cast<std::int64_t>(written.size)});
    if (const auto line = failures.Written()) LogInfo(*line);
    LogInfo("定时备份已写入 " + written.path + "（" + std::to_string(written.size) + " 字节）" +
            (result->removed.empty()
                 ? std::string()
                 : "，删除了 " + std::to_string(result->removed.size()) + " 个旧备份"));
    // Prune problems only warn; the backup itself counts as written.
    if (!result->prune_error.empty()) LogWarning(result->prune_error);
  }
}

}  // namespace robothost::webconsole
