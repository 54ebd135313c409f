// Kills a process that runs feed and work commands for many users through the real exports
// (喂养宠物 and 打工) at random moments, with no clean-up of any kind (SIGKILL on POSIX,
// TerminateProcess on Windows), and checks after every kill that both profile files are whole
// and that every user's pet and work record is as it was before a command or as it is after it,
// never in between (a torn record: say 总经验 and 时间 written, 喂养次数 not).
// CQP_PROFILE_COMMAND_KILLS sets the number of kills: 200 by default, 40 under Wine where every
// start of a process costs about half a second; tools/profile-kill-test.sh runs long series.
// The program doubles as the process that is killed:
//   --commands RUN_DIRECTORY FIRST_ROUND [separate]
// runs round after round, each on a new day, of one feed and one work per user; "separate"
// calls the handlers without a unit of work, one commit per write, which tears records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/command.h"
#include "pet/pet_commands.h"
#include "platform/day_stamp.h"
#include "platform/run_directory.h"
#include "plugin/exports.h"
#include "profile_calls.h"
#include "stepping_clock.h"
#include "temp_dir.h"
#include "work/work_command.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 30;
constexpr int kOtherUsers = 1500;  // records nobody touches, to give the files some size
constexpr char kOldStamp[] = "2013/1/1";

std::string User(int user) { return std::to_string(300000000 + user); }

// The day of round `round`: 1 January 2014 plus that many days.
std::string StampOfRound(std::int64_t round) {
  test_support::SteppingClock clock(2014, 1, 1);
  clock.AdvanceDays(static_cast<int>(round));
  return platform::DayStamp();
}

// One game's record of one user.
struct Record {
  std::string stamp = kOldStamp;
  std::int64_t count = 0;
  std::int64_t total = 0;
  bool operator==(const Record&) const = default;
};

// One game's file: its settings section, then a section per user with the stamp, the count and
// the total under the keys of that game, in the order the file was made with.
struct Game {
  const char* file;
  const char* settings;
  const char* stamp_key;
  const char* count_key;
  const char* total_key;
  int factor;  // total = factor * count
};

const Game kPet = {"宠物系统.ini", "[等级设置]\r\n等级1=蛋\r\n等级2=幼崽\r\n等级3=少年\r\n",
                   "时间",         "喂养次数",
                   "总经验",       10};
const Game kWork = {"工作配置.ini", "[称号配置]\r\n称号1=新手\r\n称号2=熟练工\r\n",
                    "打工时间",     "打工次数",
                    "总奖励",       30};

std::string Section(const Game& game, const std::string& user, const Record& record) {
  return "[" + user + "]\r\n" + game.stamp_key + "=" + record.stamp + "\r\n" + game.count_key +
         "=" + std::to_string(record.count) + "\r\n" + game.total_key + "=" +
         std::to_string(record.total) + "\r\n";
}

// The exact bytes of a game's file whose users hold `records`.
std::string FileOf(const Game& game, const std::vector<Record>& records) {
  std::string file = game.settings;
  for (int user = 0; user < kUsers; ++user) file += Section(game, User(user), records[user]);
  const Record other{kOldStamp, 3, 3 * game.factor};
  for (int user = 0; user < kOtherUsers; ++user) file += Section(game, User(kUsers + user), other);
  return file;
}

// Reads the users' records back from a file's bytes; false when the bytes are not the file of
// any records at all (truncated, mixed, not numbers, other records changed).
bool ParseFile(const Game& game, const std::string& bytes, std::vector<Record>& records) {
  records.assign(kUsers, Record{});
  for (int user = 0; user < kUsers; ++user) {
    std::string header = "[";
    header.append(User(user)).append("]\r\n");
    const std::size_t at = bytes.find(header);
    if (at == std::string::npos) return false;
    std::size_t line = at + header.size();
    std::vector<std::string> values;
    for (int key = 0; key < 3; ++key) {
      const std::size_t end = bytes.find("\r\n", line);
      const std::size_t equals = bytes.find('=', line);
      if (end == std::string::npos || equals == std::string::npos || equals > end) return false;
      values.push_back(bytes.substr(equals + 1, end - equals - 1));
      line = end + 2;
    }
    records[user].stamp = values[0];
    records[user].count = std::atoll(values[1].c_str());
    records[user].total = std::atoll(values[2].c_str());
  }
  return bytes == FileOf(game, records);
}

struct Tally {
  int damaged = 0;  // a file that is not the file of any records
  int torn = 0;     // a record that is neither before nor after a command
  std::string first_fault;
};

// Checks one game's records after a process that began at round `first_round` was killed:
// each user's record is either unchanged or the one of the user's n-th command of that process,
// made in round first_round + n - 1, its total following from its count. Returns the round the
// next process begins with. A damaged file or a torn record is counted and put back to what it
// was, so that the run goes on.
std::int64_t CheckGame(const Game& game, const std::string& path, std::vector<Record>& known,
                       std::int64_t first_round, Tally& tally) {
  const std::string bytes = test_support::ReadFile(path);
  std::vector<Record> now;
  if (!ParseFile(game, bytes, now)) {
    if (++tally.damaged == 1)
      tally.first_fault = std::string(game.file) + ": " + bytes.substr(0, 400);
    test_support::WriteFile(path, FileOf(game, known));
    return first_round;
  }
  std::int64_t reached = first_round;
  bool torn = false;
  for (int user = 0; user < kUsers; ++user) {
    const std::int64_t commands = now[user].count - known[user].count;
    // Even a torn record moves the next process on to a new day.
    reached = std::max(reached, first_round + commands);
    const bool whole = commands == 0
                           ? now[user] == known[user]
                           : commands > 0 && now[user].total == now[user].count * game.factor &&
                                 now[user].stamp == StampOfRound(first_round + commands - 1);
    if (whole) {
      known[user] = now[user];
      continue;
    }
    torn = true;
    if (++tally.torn == 1) {
      const auto text = [](const Record& r) {
        return r.stamp + " " + std::to_string(r.count) + " " + std::to_string(r.total);
      };
      tally.first_fault = std::string(game.file) + " user " + User(user) + " after round " +
                          std::to_string(first_round) + ": was " + text(known[user]) + ", now " +
                          text(now[user]);
    }
  }
  if (torn) test_support::WriteFile(path, FileOf(game, known));
  return reached;
}

int Kills() {
  if (const char* configured = std::getenv("CQP_PROFILE_COMMAND_KILLS"))
    return std::atoi(configured);
  return profile_test::UnderWine() ? 40 : 200;
}

TEST(ProfileCommandKill, RecordsAreWholeWhereverTheProcessDies) {
  test_support::RunDirectoryFixture run;
  const std::string pet_path = run.ProfilePath(kPet.file);
  const std::string work_path = run.ProfilePath(kWork.file);
  std::vector<Record> pets(kUsers);
  std::vector<Record> works(kUsers);
  test_support::WriteFile(pet_path, FileOf(kPet, pets));
  test_support::WriteFile(work_path, FileOf(kWork, works));
  const std::string program = test_support::CurrentProgramPath();
  const bool separate = std::getenv("CQP_PROFILE_SEPARATE_COMMITS") != nullptr;
  Tally tally;
  std::int64_t round = 0;
  auto run_once = [&](std::int64_t delay_us) {
    profile_test::Child child;
    std::vector<std::string> arguments = {"--commands", run.path().string(), std::to_string(round)};
    if (separate) arguments.push_back("separate");
    if (!child.Start(program, arguments)) return false;
    profile_test::SleepMicroseconds(delay_us);
    if (!child.Kill()) return false;
    const std::int64_t first = round;
    round = std::max(CheckGame(kPet, pet_path, pets, first, tally),
                     CheckGame(kWork, work_path, works, first, tally));
    return true;
  };

  // A first process runs for a while to measure a command; the kills then fall anywhere within
  // the first twenty commands or so of each process.
  const std::int64_t measure_us = profile_test::UnderWine() ? 3000000 : 1000000;
  ASSERT_TRUE(run_once(measure_us)) << "the command process does not start or ends by itself";
  std::int64_t commands = 0;
  for (int user = 0; user < kUsers; ++user) commands += pets[user].count + works[user].count;
  ASSERT_GT(commands, 2) << "the command process runs no commands";
  const std::int64_t window_us = std::max<std::int64_t>(2000, 20 * measure_us / commands);

  std::mt19937_64 random(std::random_device{}());
  const int kills = Kills();
  int inside_a_commit = 0;
  for (int kill = 0; kill < kills; ++kill) {
    ASSERT_TRUE(
        run_once(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(window_us))))
        << "kill " << kill;
    // A temporary file is left only by a kill between its creation and the replacement.
    for (const auto& entry : fs::directory_iterator(run.path() / "config")) {
      if (entry.path().extension() == ".tmp") {
        ++inside_a_commit;
        fs::remove(entry.path());
      }
    }
  }
  std::int64_t done = 0;
  for (int user = 0; user < kUsers; ++user) done += pets[user].count + works[user].count;
  std::printf(
      "%d kills (%s), %d inside a commit, %d damaged files, %d torn records; %lld "
      "commands completed, one takes about %lld us\n",
      kills, separate ? "one commit per write" : "one commit per command", inside_a_commit,
      tally.damaged, tally.torn, static_cast<long long>(done),
      static_cast<long long>(measure_us / commands));
  EXPECT_EQ(tally.damaged, 0) << tally.first_fault;
  EXPECT_EQ(tally.torn, 0) << tally.first_fault;
  EXPECT_GT(inside_a_commit, kills / 20) << "too few kills fell inside a commit to mean much";
}

// The process that is killed.
int RunCommands(const std::string& run_directory, std::int64_t first_round, bool separate) {
  platform::SetRunDirectory(run_directory);
  test_support::SteppingClock clock(2014, 1, 1);
  clock.AdvanceDays(static_cast<int>(first_round));
  profile_test::ReportReady();
  for (;;) {
    for (int user = 0; user < kUsers; ++user) {
      const std::string qq = User(user);
      if (separate) {
        common::CommandArgs feed{"", "", "", qq, ""};
        pet::FeedPet(feed);
        common::CommandArgs work{"", "", "", qq, ""};
        work::Work(work);
      } else {
        CqpFeedPet("", "", "", qq.c_str(), "");
        CqpWork("", "", "", qq.c_str(), "");
      }
    }
    clock.AdvanceDays(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--commands") {
    return RunCommands(argv[2], std::atoll(argv[3]),
                       argc > 4 && std::string(argv[4]) == "separate");
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
