// Backups of the record and settings files as zip files in the backups/ folder beside config/:
// the one way a backup's zip is made (the console's download, the copy a restore keeps first,
// the scheduled ones), the names they get, and the schedule of OneBot mode: when the next one
// is due and which old ones go (both plain functions), and the thread that waits for it and has
// the records thread take it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/core/command_gate.h"
#include "host/core/run_status.h"
#include "host/records/record_files.h"
#include "host/records/records_thread.h"

namespace robothost::webconsole {

// The names' beginnings: scheduled backups (and the console's download) and the copies a
// restore keeps of what it replaced. The two kinds share the folder; only the first is pruned.
inline constexpr std::string_view kScheduledBackupPrefix = "robothost-backup-";
inline constexpr std::string_view kRestoreBackupPrefix = "robothost-before-restore-";

// How many scheduled backups are kept, the newest.
inline constexpr std::size_t kScheduledBackupsKept = 14;

// The default time between scheduled backups, and the longest a setting may ask for.
inline constexpr std::chrono::hours kDefaultBackupInterval{24};
inline constexpr std::chrono::hours kLongestBackupInterval{24 * 366};

// How soon a failed scheduled backup is tried again (at most its interval).
inline constexpr std::chrono::hours kBackupRetry{1};

// A local time as file names carry it: 20261213-115000.
std::string FileTime(const std::tm& local);

// The zip of `files` and the groups' switches as `gate` holds them (none when null), each
// entry dated `local`.
std::string BackupZip(const std::vector<records::RecordFile>& files, const CommandGate* gate,
                      const std::tm& local);

struct WrittenBackup {
  std::string path;  // UTF-8
  std::string name;  // the file's name
  std::size_t size = 0;
};

// Writes BackupZip(files, gate, local) into `directory` (made when missing) as
// <prefix><FileTime>.zip, or -2.zip, -3.zip ... when that name is taken, durably (a temporary
// file, flushed and renamed over). Nothing when the folder or the file cannot be written.
std::optional<WrittenBackup> WriteBackupFile(const std::string& directory, std::string_view prefix,
                                             const std::vector<records::RecordFile>& files,
                                             const CommandGate* gate, const std::tm& local);

// What a scheduled backup's name says: robothost-backup-YYYYMMDD-HHMMSS[-N].zip. Ordered
// oldest first.
struct BackupStamp {
  std::string stamp;  // YYYYMMDD-HHMMSS, which sorts as the time does
  int number = 1;     // the -N of a second backup within the same second
  std::tm local{};    // the stamp's local time
  friend bool operator<(const BackupStamp& a, const BackupStamp& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
  }
};

// The stamp of a scheduled backup's file name; nothing for any other name (a restore's copy,
// a file the operator put there, a date that does not exist).
std::optional<BackupStamp> ScheduledBackupStamp(std::string_view name);

// Which of the files `names` (a folder's listing) to remove so that the newest `keep`
// scheduled backups remain, oldest first. Names that are not scheduled backups are never in it.
std::vector<std::string> BackupsToPrune(const std::vector<std::string>& names, std::size_t keep);

// When the next scheduled backup is due: `interval` after the last one written, at once when
// there is none yet, and within `interval` of `now` whatever the clock did (a last backup that
// seems to lie in the future after the clock was put back). After a failure later than the
// last backup written, the next try comes kBackupRetry after it (at most `interval`).
using SystemTime = std::chrono::system_clock::time_point;
SystemTime NextBackupDue(std::optional<SystemTime> last_written,
                         std::optional<SystemTime> last_failed, std::chrono::hours interval,
                         SystemTime now);

// The newest scheduled backup in `directory`, by its name's stamp; nothing when there is none
// (or no folder yet).
std::optional<SystemTime> NewestScheduledBackup(const std::string& directory);

// One scheduled backup, taken at `local`: the files read at one moment under the store's
// writers' lock, written into `directory`, and the scheduled backups past the newest
// kScheduledBackupsKept removed. Runs on the records thread.
struct ScheduledBackupResult {
  std::optional<WrittenBackup> written;  // nothing: failed, for `error` (Chinese)
  std::string error;
  std::vector<std::string> removed;  // old backups removed
  std::string prune_error;           // old backups that could not be removed (Chinese)
};
ScheduledBackupResult TakeScheduledBackup(const std::string& directory, const CommandGate* gate,
                                          const std::tm& local);

// What the log says of scheduled backups that fail: the first failure of a run in full, later
// ones of the same run only counted, and when a backup is written again one line that sums
// the run up. A folder that stays unwritable for weeks then leaves two lines, not one an hour.
class BackupFailureLog {
 public:
  // The line to log for a failure (`error`), or nothing when it is only counted.
  std::optional<std::string> Failed(std::string_view error);
  // The line to log once a backup is written again after failures, or nothing.
  std::optional<std::string> Written();

 private:
  std::int64_t failures_ = 0;
};

// The scheduled backups of OneBot mode: a thread that sleeps until the next backup is due and
// has the records thread take it, so the chat never waits but for the writers' lock (as for
// the console's download). Results go to `status` and the log; a failure never stops the host.
class BackupSchedule {
 public:
  // Starts the thread. `gate` (may be null), `status` and `records` outlive the schedule.
  BackupSchedule(std::string directory, std::chrono::hours interval, const CommandGate* gate,
                 RunStatus& status, records::RecordsThread& records);
  ~BackupSchedule();  // waits for a backup under way, then stops
  BackupSchedule(const BackupSchedule&) = delete;
  BackupSchedule& operator=(const BackupSchedule&) = delete;

 private:
  void Loop();

  const std::string directory_;
  const std::chrono::hours interval_;
  const CommandGate* gate_;
  RunStatus& status_;
  records::RecordsThread& records_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace robothost::webconsole
