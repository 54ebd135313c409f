// Test support: the shared set-up of the daily game commands' tests: a run directory with a
// config directory, a clock at 1 March 2014, and the game's profile file, which holds the names
// the operator set (the level names, the titles) ahead of the users' sections.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/command.h"
#include "common/reply.h"
#include "stepping_clock.h"
#include "store/profile_store.h"
#include "temp_dir.h"

namespace test_support {

inline constexpr char kGameUser[] = "10001";
inline constexpr char kGameToday[] = "2014/3/1";

class DailyGameTest : public ::testing::Test {
 protected:
  // `gbk_file_name`: the game's file in the config directory; `names`: its operator's section.
  DailyGameTest(std::string_view gbk_file_name, std::string names)
      : game_file_(run_directory_.ProfilePath(gbk_file_name)), names_(std::move(names)) {}

  // The reply of `command` to `sender`, as the host would read it.
  std::string Call(common::Reply (*command)(common::CommandArgs&),
                   std::string_view sender = kGameUser) {
    common::CommandArgs args{"", "", "", std::string(sender), ""};
    return command(args).c_str();
  }
  // The value of `key` in the sender's section, or "(missing)".
  std::string Record(const char* key, std::string_view sender = kGameUser) {
    return store::ReadProfileValue(game_file_, sender, key, "(missing)");
  }
  // Replaces the game file with the operator's names followed by `user_sections`.
  void WriteGameFile(std::string_view user_sections) {
    WriteFile(game_file_, names_ + std::string(user_sections));
  }
  std::string GameFileBytes() const { return ReadFile(game_file_); }

  RunDirectoryFixture run_directory_;
  SteppingClock clock_{2014, 3, 1};
  const std::string game_file_;

 private:
  std::string names_;
};

}  // namespace test_support
