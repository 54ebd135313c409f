// Scheduled backups: when the next is due and which old ones go, on a fake clock and tables of
// names; the log of a run of failures; and real runs that write a backup into a temporary run
// directory, prune the folder to the newest fourteen and survive a folder that cannot be made.
#include "host/webconsole/backups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/archive/zip.h"
#include "host/platform/files.h"
#include "host/records/audit_log.h"
#include "host/text/gbk.h"
#include "temp_dir.h"

namespace robothost::webconsole {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

TEST(BackupScheduleTest, TheNextBackupIsDueAnIntervalAfterTheLastOrAnHourAfterAFailure) {
  const SystemTime now = std::chrono::system_clock::from_time_t(1'800'000'000);
  const std::optional<SystemTime> none;
  struct Case {
    const char* what;
    std::optional<SystemTime> written;
    std::optional<SystemTime> failed;
    hours interval;
    SystemTime due;
  };
  const Case cases[] = {
      {"no backup yet: at once", none, none, hours(24), now},
      {"an interval after the last", now - hours(3), none, hours(24), now + hours(21)},
      {"overdue (the host was down): at once", now - hours(30), none, hours(24), now},
      {"a shorter interval", now - minutes(30), none, hours(2), now + minutes(90)},
      {"a last backup in the future (clock put back): within an interval", now + hours(48), none,
       hours(24), now + hours(24)},
      {"a failure since the last: an hour after it", now - hours(25), now - minutes(10), hours(24),
       now + minutes(50)},
      {"a failure and none written", none, now - minutes(10), hours(24), now + minutes(50)},
      {"a failure before the last written counts for nothing", now - hours(1), now - hours(2),
       hours(24), now + hours(23)},
      {"a failure a while ago: at once", none, now - hours(5), hours(24), now},
      {"a failure in the future: within the retry", none, now + hours(10), hours(24),
       now + hours(1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextBackupDue(c.written, c.failed, c.interval, now), c.due) << c.what;
  }
}

TEST(BackupScheduleTest, OnlyTheOldestScheduledBackupsArePruned) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::size_t keep;
    std::vector<std::string> pruned;
  };
  const Case cases[] = {
      {"within the count: none",
       {"robothost-backup-20261201-030000.zip", "robothost-backup-20261202-030000.zip"},
       2,
       {}},
      {"the oldest by the time in the name, whatever the listing's order",
       {"robothost-backup-20261203-030000.zip", "robothost-backup-20251231-235959.zip",
        "robothost-backup-20261202-030000.zip"},
       2,
       {"robothost-backup-20251231-235959.zip"}},
      {"a second backup in the same second is newer; -10 after -9",
       {"robothost-backup-20261201-030000-10.zip", "robothost-backup-20261201-030000.zip",
        "robothost-backup-20261201-030000-9.zip", "robothost-backup-20261201-030000-2.zip"},
       1,
       {"robothost-backup-20261201-030000.zip", "robothost-backup-20261201-030000-2.zip",
        "robothost-backup-20261201-030000-9.zip"}},
      {"never a file the host did not write, nor a restore's copy",
       {"robothost-before-restore-20200101-000000.zip", "notes.txt",
        "robothost-backup-20200101-000000.zip.bak", "robothost-backup-old.zip",
        "robothost-backup-20200101-000000-1.zip", "robothost-backup-20200101-000000-02.zip",
        "robothost-backup-20201301-000000.zip", "robothost-backup-20210230-000000.zip",
        "robothost-backup-20200101-250000.zip", "ROBOTHOST-BACKUP-20200101-000000.zip",
        "robothost-backup-2020101-000000.zip", "robothost-backup-20200101-000000-.zip",
        "robothost-backup-20261201-030000.zip"},
       0,
       {"robothost-backup-20261201-030000.zip"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackupsToPrune(c.names, c.keep), c.pruned) << c.what;
  }
}

TEST(BackupScheduleTest, ARunOfFailuresIsLoggedOnceAndSummedUpWhenItEnds) {
  BackupFailureLog log;
  EXPECT_FALSE(log.Written());
  const std::optional<std::string> first = log.Failed("无法写入备份文件夹 /x");
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("无法写入备份文件夹 /x"), std::string::npos) << *first;
  EXPECT_FALSE(log.Failed("无法写入备份文件夹 /x"));
  EXPECT_FALSE(log.Failed("无法读取记录文件"));
  const std::optional<std::string> summary = log.Written();
  ASSERT_TRUE(summary);
  EXPECT_NE(summary->find("3 次"), std::string::npos) << *summary;
  EXPECT_FALSE(log.Written());
  EXPECT_TRUE(log.Failed("again"));  // a new run is logged again
}

// A run directory with the pet file in config/ and a records thread over it.
class ScheduledBackupTest : public ::testing::Test {
 protected:
  ScheduledBackupTest() {
    std::filesystem::create_directories(dir_.path() / "config");
    // Opened by its path object: on Windows a narrow name would pass through the ANSI code page,
    // which has no Chinese characters.
    const std::filesystem::path pet_file =
        dir_.path() / "config" / std::filesystem::path(std::u8string(u8"宠物系统.ini"));
    pet_text_ = text::Utf8ToGbk("[10001]\r\n总经验=10\r\n喂养次数=1\r\n").text;
    std::ofstream(pet_file, std::ios::binary) << pet_text_;
    pet_file_ = platform::JoinPath(platform::JoinPath(dir_.string(), "config"), "宠物系统.ini");
    backups_ = records::BackupsDirectory(dir_.string());
  }

  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    EXPECT_TRUE(platform::ListFiles(backups_, names));
    // The Windows store's lock file, which its durable writes leave in the folder they write in.
    std::erase(names, ".profile.lock");
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir dir_;
  std::string pet_file_;  // UTF-8, as the host's file functions take it
  std::string pet_text_;
  std::string backups_;
};

TEST_F(ScheduledBackupTest, TheScheduleWritesABackupAndKeepsTheNewestFourteen) {
  std::filesystem::create_directories(backups_);
  std::vector<std::string> before;
  for (int day = 1; day <= 15; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "robothost-backup-202001%02d-030000.zip", day);
    before.emplace_back(name);
  }
  before.emplace_back("robothost-before-restore-20250101-000000.zip");
  before.emplace_back("notes.txt");
  for (const std::string& name : before) {
    std::ofstream(std::filesystem::path(backups_) / name) << "x";
  }

  records::RecordsThread records;
  const robothost::Status started = records.Start(dir_.string());
  ASSERT_TRUE(started.ok()) << started.message();
  RunStatus status;
  {
    // No backup of today's date in the folder: the first is due at once.
    const BackupSchedule schedule(backups_, hours(24), nullptr, status, records);
    for (int waited = 0; waited < 1000 && !status.Take().last_backup; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const RunStatus::Snapshot state = status.Take();
  ASSERT_TRUE(state.last_backup) << "no backup within 10 s";
  EXPECT_FALSE(state.backup_failure);
  EXPECT_EQ(state.backup_interval_hours, 24);
  ASSERT_TRUE(state.next_backup);
  EXPECT_GT(*state.next_backup, state.last_backup->time + hours(23));

  // The new one, the newest 13 of the old, and the files the schedule does not own.
  std::vector<std::string> expected(before.begin() + 2, before.end());
  expected.push_back(state.last_backup->file);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(), expected);

  std::string zip;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(backups_, state.last_backup->file), zip));
  EXPECT_EQ(static_cast<std::int64_t>(zip.size()), state.last_backup->size);
  const archive::ZipContents read = archive::ReadZip(zip, archive::ZipLimits{});
  ASSERT_EQ(read.problem, archive::ZipProblem::kNone);
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].name, "宠物系统.ini");
  EXPECT_EQ(read.files[0].content, pet_text_);
}

TEST_F(ScheduledBackupTest, AFolderThatCannotBeMadeFailsAndTouchesNothing) {
  // A file where the folder should be.
  std::ofstream(backups_) << "not a folder";
  records::UseRunDirectory(platform::NarrowSystemPath(dir_.string()).value());
  const ScheduledBackupResult result = TakeScheduledBackup(backups_, nullptr, std::tm{});
  EXPECT_FALSE(result.written);
  EXPECT_NE(result.error.find(backups_), std::string::npos) << result.error;
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(backups_, content));
  EXPECT_EQ(content, "not a folder");
  ASSERT_TRUE(platform::ReadWholeFile(pet_file_, content));
  EXPECT_EQ(content, pet_text_);
}

}  // namespace
}  // namespace robothost::webconsole
