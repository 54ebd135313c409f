// Several profile files read and changed within one hold of the writers' lock: the changes the
// console makes (writes, section removals, whole files) land together or not at all, a failed
// replacement puts back what was replaced before it, and a store's commit waits meanwhile.
// Through this platform's system-call table, natively and under Wine.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "profile_calls.h"
#include "store/profile_store.h"
#include "store/profile_test_helper.h"
#include "store/together.h"
#include "temp_dir.h"

namespace {

using profile_test::Call;
using profile_test::StoreCalls;
using store::ProfileChangeResult;
using store::ProfileFileChange;
using test_support::ReadFile;
using test_support::WriteFile;

const std::string kPet =
    "[等级设置]\r\n等级1=蛋\r\n[10001]\r\n喂养次数=4\r\n; 手写的注释\r\n"
    "[10002]\r\n喂养次数=1\r\n[10001]\r\n喂养次数=9\r\n";
const std::string kWork = "[10001]\r\n打工次数=5\r\n";

class TogetherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::ForgetCachedProfilesForTesting();
    pet_ = run_.ProfilePath("宠物系统.ini");
    work_ = run_.ProfilePath("工作配置.ini");
    info_ = run_.ProfilePath("工作信息.ini");
    WriteFile(pet_, kPet);
    WriteFile(work_, kWork);
  }
  void TearDown() override { store::ForgetCachedProfilesForTesting(); }

  test_support::RunDirectoryFixture run_;
  std::string pet_;
  std::string work_;
  std::string info_;
};

TEST_F(TogetherTest, WritesRemovalsAndWholeFilesLandTogether) {
  StoreCalls calls;
  std::vector<ProfileFileChange> changes(3);
  changes[0].path = pet_;
  changes[0].writes = {{"10002", "喂养次数", "7"}, {"10003", "总经验", "30"}};
  changes[0].removed_sections = {"10001"};  // both sections of that name
  changes[1].path = work_;
  changes[1].writes = {{"10001", "打工次数", "5"}};  // the value it holds: no replacement
  changes[2].path = info_;
  changes[2].content = "[10003]\r\n打工次数=2\r\n";  // a file that did not exist
  ASSERT_EQ(store::ChangeProfilesTogether(changes), ProfileChangeResult::kDone);
  EXPECT_EQ(ReadFile(pet_),
            "[等级设置]\r\n等级1=蛋\r\n[10002]\r\n喂养次数=7\r\n"
            "[10003]\r\n总经验=30\r\n");
  EXPECT_EQ(ReadFile(work_), kWork);
  EXPECT_EQ(ReadFile(info_), "[10003]\r\n打工次数=2\r\n");
  EXPECT_EQ(calls.count(Call::kReplace), 2);
  EXPECT_EQ(calls.count(Call::kLock), 1);
  // The module's own reads see the new files.
  EXPECT_EQ(store::ReadProfileValue(pet_, "10002", "喂养次数"), "7");
  EXPECT_EQ(store::ReadProfileValue(pet_, "10001", "喂养次数", "无"), "无");
}

TEST_F(TogetherTest, ADecisionSeesTheFilesAndMayDecline) {
  StoreCalls calls;
  std::vector<ProfileFileChange> changes(1);
  changes[0].path = pet_;
  changes[0].writes = {{"10001", "喂养次数", "5"}};
  std::string seen;
  const auto decline = [&](const store::ProfileFilesView& view) {
    const auto section = view.Section(pet_, "10001");
    seen = section ? std::string(section->Value("喂养次数").value_or("")) : "none";
    EXPECT_FALSE(view.Text(info_).has_value());
    EXPECT_EQ(view.Text(work_).value_or(""), kWork);
    return false;
  };
  EXPECT_EQ(store::ChangeProfilesTogether(changes, decline), ProfileChangeResult::kDeclined);
  EXPECT_EQ(seen, "4");
  EXPECT_EQ(ReadFile(pet_), kPet);
  EXPECT_EQ(calls.count(Call::kReplace), 0);
}

TEST_F(TogetherTest, AFailedReplacementPutsBackTheFilesBeforeIt) {
  std::vector<ProfileFileChange> changes(2);
  changes[0].path = pet_;
  changes[0].content = "[新]\r\n";
  changes[1].path = work_;
  changes[1].content = "[新]\r\n";
  const struct {
    int failures;
    ProfileChangeResult result;
    std::string pet;
  } cases[] = {
      // The second replacement fails (every try of it): the first is put back.
      {profile_test::ReplacementTries(), ProfileChangeResult::kFailed, kPet},
      // ... and putting it back fails too: the caller must be told the files are torn.
      {2 * profile_test::ReplacementTries(), ProfileChangeResult::kTorn, "[新]\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(pet_, kPet);
    store::ForgetCachedProfilesForTesting();
    StoreCalls calls;
    calls.Fail(Call::kReplace, c.failures, /*after=*/1);
    EXPECT_EQ(store::ChangeProfilesTogether(changes), c.result);
    EXPECT_EQ(ReadFile(pet_), c.pet);
    EXPECT_EQ(ReadFile(work_), kWork);
    EXPECT_EQ(calls.failures_left(), 0);
  }
}

// While the lock is held for a read of several files, a store's commit in another thread waits.
TEST_F(TogetherTest, AStoreCommitWaitsForTheLock) {
  std::thread writer;
  bool written_meanwhile = true;
  ASSERT_TRUE(store::ReadProfilesTogether(pet_, [&](const store::ProfileFilesView& view) {
    EXPECT_EQ(view.Text(pet_).value_or(""), kPet);
    writer = std::thread([&] { store::WriteProfileValue(pet_, "10002", "喂养次数", "2"); });
    profile_test::SleepMicroseconds(200000);
    written_meanwhile = ReadFile(pet_) != kPet;
  }));
  writer.join();
  EXPECT_FALSE(written_meanwhile);
  EXPECT_NE(ReadFile(pet_), kPet);
  EXPECT_FALSE(store::ReadProfilesTogether((run_.path() / "nowhere" / "x.ini").string(),
                                           [](const store::ProfileFilesView&) {}));
}

}  // namespace
