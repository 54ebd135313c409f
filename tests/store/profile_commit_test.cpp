// One commit per command: every export call is a unit of work whose writes to one file become
// durable by one replacement of the file. Checked through the real exports and through units
// made by hand, with the store's system calls counted and failed through this platform's table
// (natively, and under Wine in the Windows build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "plugin/export_layer.h"
#include "plugin/exports.h"
#include "profile_calls.h"
#include "stepping_clock.h"
#include "store/profile.h"
#include "store/profile_store.h"
#include "store/profile_test_helper.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using profile_test::Call;
using profile_test::CallExists;
using profile_test::CallName;
using profile_test::StoreCalls;
using test_support::ReadFile;
using test_support::WriteFile;

const std::string kPet =
    "[等级设置]\r\n等级1=蛋\r\n等级2=幼崽\r\n[10001]\r\n时间=2014/3/"
    "1\r\n喂养次数=4\r\n总经验=40\r\n";
const std::string kWork =
    "[称号配置]\r\n称号1=新手\r\n称号2=熟练工\r\n[10001]\r\n打工时间=2014/3/1\r\n打工次数=5\r\n"
    "总奖励=150\r\n";

// On 2 March: the fifth feed (total 50, slot 2) and the sixth work (title slot 2).
const std::string kFeedReply =
    "[name]，恭喜你，喂养成功！[enter]喂养次数：5次[enter]获得经验：10点！[enter]总经验：50点"
    "[enter]当前等级：幼崽";
const std::string kWorkReply =
    "[name]，工作成功！[enter]本次工作获得工资30W！[enter]总资产为：180W！[enter]工作次数为：6次"
    "[enter]当前称号：熟练工";
// The feed whose writes did not take effect: the level follows the total the file still holds
// (40: slot 1). The work's reply reads nothing it wrote, so it is the same either way.
const std::string kFeedReplyWithoutWrites =
    "[name]，恭喜你，喂养成功！[enter]喂养次数：5次[enter]获得经验：10点！[enter]总经验：50点"
    "[enter]当前等级：蛋";
const std::string kAlreadyFed = "[name],今天你已经喂养过自己的宠物了。不要重复喂养！明天再来吧！";

std::string Feed(const char* sender = "10001") { return CqpFeedPet("", "", "", sender, ""); }
std::string Query(const char* sender = "10001") { return CqpPetInfo("", "", "", sender, ""); }
std::string Work(const char* sender = "10001") { return CqpWork("", "", "", sender, ""); }

class CommandCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin::ReleaseAllSlots();
    store::ForgetCachedProfilesForTesting();
    pet_ = run_.ProfilePath("宠物系统.ini");
    work_ = run_.ProfilePath("工作配置.ini");
    WriteFile(pet_, kPet);
    WriteFile(work_, kWork);
  }
  void TearDown() override {
    plugin::ReleaseAllSlots();
    store::ForgetCachedProfilesForTesting();
  }

  // Every entry of the config directory but the two files and the store's lock file.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(run_.path() / "config")) {
      const fs::path name = entry.path().filename();
      if (name != fs::path(u8"宠物系统.ini") && name != fs::path(u8"工作配置.ini") &&
          name != ".profile.lock") {
        names.push_back(name.string());
      }
    }
    return names;
  }

  test_support::RunDirectoryFixture run_;
  test_support::SteppingClock clock_{2014, 3, 2};
  std::string pet_;
  std::string work_;
};

// --- What one command costs ------------------------------------------------------------------

struct CommandCase {
  const char* name;
  std::string (*command)(const char*);
  int files_changed;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandCalls : public CommandCommitTest, public testing::WithParamInterface<CommandCase> {};

// Per file a command changes: one temporary file, one flush of it, one replacement (and on
// POSIX one flush of the directory), under one lock; nothing per write. The directory is
// watched once, not per write, and the notifications are read at most once per command.
TEST_P(CommandCalls, OneReplacementPerChangedFile) {
  // The first commands read the files and set up what is set up once.
  ASSERT_EQ(Feed("20001"),
            "[name]，恭喜你，喂养成功！[enter]喂养次数：1次[enter]获得经验：10点！"
            "[enter]总经验：10点[enter]当前等级：蛋");
  ASSERT_NE(Work("20001"), "");
  StoreCalls calls;
  const int changed = GetParam().files_changed;
  for (const char* user : {"10001", "20002", "20003"}) {
    SCOPED_TRACE(user);
    calls.ResetCounts();
    GetParam().command(user);
    for (const Call call : {Call::kCreateTemporary, Call::kFileFlush, Call::kDirectoryFlush,
                            Call::kReplace, Call::kLock}) {
      if (CallExists(call)) {
        EXPECT_EQ(calls.count(call), changed) << CallName(call);
      }
    }
    // The whole file goes out in one write (or a few for a file beyond the largest write).
    EXPECT_EQ(calls.count(Call::kWrite), changed) << CallName(Call::kWrite);
    // A file is looked at once per command, by its first read, and again by its commit (on
    // Windows once more, for the new file's stamp); not once per read (about fifteen).
    EXPECT_LE(calls.count(Call::kStat), 4) << CallName(Call::kStat);
    if (CallExists(Call::kWatchRead)) {
      EXPECT_EQ(calls.count(Call::kWatchAdd), 0) << "the directory is watched already";
      EXPECT_LE(calls.count(Call::kWatchRead), 1);
      if (changed > 0) {
        EXPECT_EQ(calls.count(Call::kEmptyWatchRead), 0)
            << "writing commands back to back find the previous command's notifications";
      }
      EXPECT_EQ(calls.count(Call::kFileRead), 0) << "the watch vouches for the copy";
    } else {
      // Without a watch, a copy younger than a timestamp tick is read back once per command.
      EXPECT_LE(calls.count(Call::kFileRead), 1);
    }
  }
}

std::string FeedCommand(const char* user) { return Feed(user); }
std::string WorkCommand(const char* user) { return Work(user); }
std::string QueryCommand(const char* user) { return Query(user); }

INSTANTIATE_TEST_SUITE_P(Commands, CommandCalls,
                         testing::Values(CommandCase{"Feed", FeedCommand, 1},
                                         CommandCase{"Work", WorkCommand, 1},
                                         CommandCase{"Query", QueryCommand, 0}),
                         [](const testing::TestParamInfo<CommandCase>& param) {
                           return std::string(param.param.name);
                         });

// A refused feed writes nothing at all.
TEST_F(CommandCommitTest, RefusedFeedReplacesNothing) {
  ASSERT_EQ(Feed(), kFeedReply);
  StoreCalls calls;
  EXPECT_EQ(Feed(), kAlreadyFed);
  EXPECT_EQ(calls.count(Call::kReplace), 0);
  EXPECT_EQ(calls.count(Call::kLock), 0);
}

// --- A failed commit --------------------------------------------------------------------------

struct FailureCase {
  Call call;
  bool feed;  // the feed, or the work command
};

class FailedCommit : public CommandCommitTest, public testing::WithParamInterface<FailureCase> {};

// Whatever step of the replacement fails, the old file stays whole, nothing is left beside it,
// and the reply is the one of a command whose writes did not take effect; the next command, on
// the same day, works from the file as it is and is accepted again.
TEST_P(FailedCommit, LeavesTheFileWholeAndRepliesAsWithoutTheWrites) {
  const FailureCase& c = GetParam();
  StoreCalls calls;
  calls.Fail(c.call, 100);
  EXPECT_EQ(c.feed ? Feed() : Work(), c.feed ? kFeedReplyWithoutWrites : kWorkReply);
  EXPECT_LT(calls.failures_left(), 100) << "the fault was never reached";
  EXPECT_EQ(ReadFile(pet_), kPet);
  EXPECT_EQ(ReadFile(work_), kWork);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  calls.Fail(c.call, 0);
  EXPECT_EQ(c.feed ? Feed() : Work(), c.feed ? kFeedReply : kWorkReply);
  EXPECT_EQ(
      c.feed ? Feed() : Work(),
      c.feed ? kAlreadyFed : "Oh! Sorry! [enter]今天的工作机会已经用完了！请明天再进行工作吧");
}

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases;
  for (const Call call : {Call::kCreateTemporary, Call::kWrite, Call::kFileFlush, Call::kReplace}) {
    cases.push_back({call, true});
    cases.push_back({call, false});
  }
  return cases;
}

std::string CaseName(const FailureCase& c) {
  std::string name = c.feed ? "Feed_" : "Work_";
  switch (c.call) {
    case Call::kCreateTemporary:
      return name + "CreatingTheTemporaryFile";
    case Call::kWrite:
      return name + "Writing";
    case Call::kFileFlush:
      return name + "Flushing";
    case Call::kReplace:
      return name + "Replacing";
    default:
      return name + CallName(c.call);
  }
}

void PrintTo(const FailureCase& c, std::ostream* out) { *out << CaseName(c); }

INSTANTIATE_TEST_SUITE_P(Steps, FailedCommit, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                           return CaseName(param.param);
                         });

// The day stamp is taken when the handler writes it, not when the unit commits: a feed that
// runs across midnight stores the new day.
TEST_F(CommandCommitTest, StampIsTheDayOfTheWriteNotOfTheCommit) {
  clock_.AdvanceDaysAfterReads(1, 1);
  EXPECT_EQ(Feed(), kFeedReply);
  EXPECT_EQ(store::ReadProfileValue(pet_, "10001", "时间"), "2014/3/3");
  EXPECT_EQ(Feed(), kAlreadyFed);
}

// --- Units of work made by hand ----------------------------------------------------------------

struct Write {
  const char* section;
  const char* key;
  const char* value;
};

struct SequenceCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file yet
  std::vector<Write> writes;
  int replacements;  // by the unit: one, or none when no write changes the file
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class UnitBytes : public testing::TestWithParam<SequenceCase> {};

// The file after a unit holds exactly the bytes the same writes leave one by one.
TEST_P(UnitBytes, SameBytesAsSeparateWrites) {
  const SequenceCase& c = GetParam();
  test_support::TempDir dir;
  const std::string separate = (dir.path() / "separate.ini").string();
  const std::string together = (dir.path() / "together.ini").string();
  if (c.file) {
    WriteFile(separate, *c.file);
    WriteFile(together, *c.file);
  }
  for (const Write& write : c.writes) {
    store::WriteProfileValue(separate, write.section, write.key, write.value);
  }
  StoreCalls calls;
  {
    const store::ProfileUnitOfWork unit;
    for (const Write& write : c.writes) {
      store::WriteProfileValue(together, write.section, write.key, write.value);
    }
    EXPECT_EQ(calls.count(Call::kReplace), 0) << "nothing is committed before the unit ends";
  }
  EXPECT_EQ(ReadFile(together), ReadFile(separate));
  EXPECT_EQ(calls.count(Call::kReplace), c.replacements);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, UnitBytes,
    testing::Values(
        SequenceCase{"NewFileTenLevelNames",
                     std::nullopt,
                     {{"等级设置", "等级1", "蛋"},
                      {"等级设置", "等级2", "幼崽"},
                      {"等级设置", "等级3", ""},
                      {"等级设置", "等级4", "少年"},
                      {"等级设置", "等级5", "青年"},
                      {"等级设置", "等级6", "成年"},
                      {"等级设置", "等级7", "精英"},
                      {"等级设置", "等级8", "大师"},
                      {"等级设置", "等级9", "宗师"},
                      {"等级设置", "等级10", "传说"}},
                     1},
        SequenceCase{
            "FeedOnHandMadeFile",
            "; pets\r\n[10001]\r\n  喂养次数 = 3 \r\n\r\n[等级设置]\n等级1=蛋\n",
            {{"10001", "总经验", "40"}, {"10001", "时间", "2014/3/2"}, {"10001", "喂养次数", "4"}},
            1},
        SequenceCase{"NewSectionsAndRewrites",
                     "[a]\r\nk=1",
                     {{"b", "k", "2"},
                      {"a", "k", "3"},
                      {"b", "k", "4"},
                      {"c", "j", ""},
                      {"a", "j", "5"},
                      {"b", "k", "2"}},
                     1},
        SequenceCase{"NothingChanges", "[a]\r\nk=1\r\n", {{"a", "k", "1"}, {"A", "K", "1"}}, 0},
        // Written back to what it was: the store does not compare the end with the start.
        SequenceCase{"BackAndForth", "[a]\r\nk=1\r\n", {{"a", "k", "2"}, {"a", "k", "1"}}, 1}),
    [](const testing::TestParamInfo<SequenceCase>& param) {
      return std::string(param.param.name);
    });

class UnitOfWorkTest : public ::testing::Test {
 protected:
  void SetUp() override { store::ForgetCachedProfilesForTesting(); }
  void TearDown() override { store::ForgetCachedProfilesForTesting(); }

  std::string Read(const std::string& path, const char* key) {
    return store::ReadProfileValue(path, "s", key, "默认");
  }

  test_support::TempDir dir_;
  std::string a_ = (dir_.path() / "a.ini").string();
  std::string b_ = (dir_.path() / "b.ini").string();
};

// A read commits the unit's writes to its own file, and only those; the end commits the rest.
TEST_F(UnitOfWorkTest, ReadCommitsItsOwnFileFirst) {
  StoreCalls calls;
  {
    const store::ProfileUnitOfWork unit;
    store::WriteProfileValue(a_, "s", "k", "1");
    store::WriteProfileValue(b_, "s", "k", "2");
    store::WriteProfileValue(a_, "s", "j", "3");
    EXPECT_EQ(Read(a_, "k"), "1");
    EXPECT_EQ(calls.count(Call::kReplace), 1);
    EXPECT_EQ(ReadFile(a_), "[s]\r\nk=1\r\nj=3\r\n");
    EXPECT_FALSE(fs::exists(b_));
    store::WriteProfileValue(a_, "s", "k", "4");
    EXPECT_EQ(Read(a_, "k"), "4");
    EXPECT_EQ(calls.count(Call::kReplace), 2);
  }
  EXPECT_EQ(calls.count(Call::kReplace), 3);
  EXPECT_EQ(ReadFile(b_), "[s]\r\nk=2\r\n");
}

// Units nest: an inner unit's end commits nothing, the outer one's commits everything.
TEST_F(UnitOfWorkTest, OnlyTheOutermostUnitCommits) {
  StoreCalls calls;
  {
    const store::ProfileUnitOfWork outer;
    {
      const store::ProfileUnitOfWork inner;
      store::WriteProfileValue(a_, "s", "k", "1");
    }
    EXPECT_FALSE(fs::exists(a_));
    store::WriteProfileValue(a_, "s", "j", "2");
  }
  EXPECT_EQ(calls.count(Call::kReplace), 1);
  EXPECT_EQ(ReadFile(a_), "[s]\r\nk=1\r\nj=2\r\n");
}

// Outside a unit (a handler called directly, the console's events before they had one) every
// write is committed at once.
TEST_F(UnitOfWorkTest, WriteOutsideAUnitCommitsAtOnce) {
  StoreCalls calls;
  store::WriteProfileValue(a_, "s", "k", "1");
  EXPECT_EQ(ReadFile(a_), "[s]\r\nk=1\r\n");
  store::WriteProfileValue(a_, "s", "j", "2");
  EXPECT_EQ(calls.count(Call::kReplace), 2);
  EXPECT_EQ(store::EndProfileUnit(), true) << "an end without a beginning does nothing";
  store::WriteProfileValue(a_, "s", "i", "3");
  EXPECT_EQ(calls.count(Call::kReplace), 3);
}

// When the commit before a read fails, the read sees the file without the unit's writes, and
// the writes are gone: the end of the unit does not try them again.
TEST_F(UnitOfWorkTest, FailedCommitBeforeAReadShowsTheFileWithoutTheWrites) {
  WriteFile(a_, "[s]\r\nk=old\r\n");
  StoreCalls calls;
  {
    const store::ProfileUnitOfWork unit;
    store::WriteProfileValue(a_, "s", "k", "new");
    store::WriteProfileValue(a_, "s", "j", "added");
    calls.Fail(Call::kReplace, 100);
    EXPECT_EQ(Read(a_, "k"), "old");
    EXPECT_EQ(Read(a_, "j"), "默认");
    calls.Fail(Call::kReplace, 0);
  }
  EXPECT_EQ(ReadFile(a_), "[s]\r\nk=old\r\n");
  EXPECT_EQ(Read(a_, "k"), "old");
}

// A replacement refused for a moment (another program still holds the file) is tried again,
// and given up after a bounded number of tries, leaving the file whole.
TEST_F(UnitOfWorkTest, RefusedReplacementIsTriedAgainAFewTimes) {
  const int tries = profile_test::ReplacementTries();
  StoreCalls calls;
  calls.Fail(Call::kReplace, tries - 1);
  EXPECT_TRUE(store::WriteProfileString(a_, "s", "k", "1"));
  EXPECT_EQ(calls.count(Call::kReplace), tries);
  calls.ResetCounts();
  calls.Fail(Call::kReplace, tries);
  EXPECT_FALSE(store::WriteProfileString(a_, "s", "k", "2"));
  EXPECT_EQ(calls.count(Call::kReplace), tries);
  EXPECT_EQ(ReadFile(a_), "[s]\r\nk=1\r\n");
}

// A file that exists but cannot be read is left alone by a unit's commit too.
TEST_F(UnitOfWorkTest, UnreadableFileIsNotReplacedByTheUnitsLines) {
  WriteFile(a_, "[s]\r\nk=old\r\nj=1\r\n");
  StoreCalls calls;
  calls.Fail(Call::kFileRead, 100);
  {
    const store::ProfileUnitOfWork unit;
    store::WriteProfileValue(a_, "s", "k", "new");
  }
  calls.Fail(Call::kFileRead, 0);
  EXPECT_EQ(ReadFile(a_), "[s]\r\nk=old\r\nj=1\r\n");
  EXPECT_EQ(calls.count(Call::kReplace), 0);
}

// --- Writers in two processes --------------------------------------------------------------

constexpr int kKeysPerWriter = 60;

// Two processes write keys of their own into one file at the same time, each write a commit of
// its own. Writers take turns under the lock, so each replaces the file as the other left it
// and no key is lost.
TEST(ProfileWriters, TwoProcessesLoseNoWrite) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "shared.ini").string();
  WriteFile(path, "[start]\r\nk=v\r\n");
  const std::string program = test_support::CurrentProgramPath();
  profile_test::Child first;
  profile_test::Child second;
  ASSERT_TRUE(first.Start(program, {"--write-keys", path, "a", std::to_string(kKeysPerWriter)}));
  ASSERT_TRUE(second.Start(program, {"--write-keys", path, "b", std::to_string(kKeysPerWriter)}));
  EXPECT_EQ(first.Wait(120000), 0);
  EXPECT_EQ(second.Wait(120000), 0);
  store::ForgetCachedProfilesForTesting();
  int missing = 0;
  for (const char* writer : {"a", "b"}) {
    for (int key = 0; key < kKeysPerWriter; ++key) {
      const std::string name = writer + std::to_string(key);
      if (store::ReadProfileValue(path, writer, name, "") != std::to_string(key)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0) << ReadFile(path);
  EXPECT_EQ(store::ReadProfileValue(path, "start", "k"), "v");
}

// The writer: --write-keys PATH WRITER COUNT stores COUNT keys WRITER0.. in section WRITER.
int WriteKeys(const std::string& path, const std::string& writer, int count) {
  profile_test::ReportReady();
  for (int key = 0; key < count; ++key) {
    if (!store::WriteProfileString(path, writer, writer + std::to_string(key),
                                   std::to_string(key))) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--write-keys") {
    return WriteKeys(argv[2], argv[3], std::atoi(argv[4]));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
