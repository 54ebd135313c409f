// The host's nickname service as the plugin meets it: the plugin's own lookup (its HTTP client
// and its cut between `,"` and `",`) against the service on 127.0.0.1, answering from the chat's
// names or from a source that answers late or never. Literals here are UTF-8, as the host's
// texts are; what the plugin reads and writes is GBK, converted with Gbk().
#include "host/nickname/nickname_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/nickname.h"
#include "common/command.h"
#include "host/core/name_source.h"
#include "host/nickname/nickname_answer.h"
#include "host/text/gb18030.h"
#include "host/text/gbk.h"
#include "platform/http.h"
#include "plugin/export_layer.h"
#include "store/profile_store.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using robothost::KnownNames;
using robothost::NameSource;
namespace nickname = robothost::nickname;

std::string Gbk(std::string_view utf8) { return robothost::text::Utf8ToGbk(utf8).text; }
std::string Gb18030(std::string_view utf8) { return *robothost::text::Utf8ToGb18030(utf8); }

// A source that keeps every request and answers only when told.
class HeldSource final : public NameSource {
 public:
  void Lookup(const std::string&, Answer answer) override {
    const std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void AnswerAll(const std::string& name) {
    std::vector<Answer> answers;
    {
      const std::lock_guard lock(mutex_);
      answers.swap(answers_);
    }
    for (Answer& answer : answers) answer(name);
  }

 private:
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

class NicknameServiceTest : public ::testing::Test {
 protected:
  void TearDown() override { plugin::ReleaseAllSlots(); }

  // Starts a service on a free port and points the plugin's setting at it.
  std::unique_ptr<nickname::NicknameService> Start(
      NameSource& source, std::chrono::milliseconds deadline = nickname::kLookupDeadline) {
    auto started = nickname::StartNicknameService(
        0, source,
        [this](const std::string& line) {
          const std::lock_guard lock(log_mutex_);
          log_.push_back(line);
        },
        deadline);
    EXPECT_TRUE(started.ok()) << started.message();
    std::unique_ptr<nickname::NicknameService> service =
        started.ok() ? std::move(*started) : nullptr;
    if (service != nullptr) {
      test_support::WriteFile(store::ProfilePath(Gbk("昵称服务.ini")),
                              Gbk("[昵称服务]\r\n地址=") + service->Address() + "\r\n");
    }
    return service;
  }

  // The plugin's reply to @获取[qq].
  static std::string Lookup(const std::string& qq) {
    common::CommandArgs args{qq, "", "10001", "12345", ""};
    return commands::NicknameLookup(args).c_str();
  }

  static std::string Reply(const std::string& nickname, const std::string& qq) {
    return Gbk("[name]，你要查询的昵称是：") + nickname + Gbk("[enter]为你寻找的QQ号是：") + qq;
  }

  std::vector<std::string> Log() {
    const std::lock_guard lock(log_mutex_);
    return log_;
  }

  test_support::RunDirectoryFixture run_directory_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;  // written by the service's thread
};

TEST_F(NicknameServiceTest, ThePluginReadsTheNamesTheChatKnows) {
  KnownNames names;
  names.Set("12345", "小明");
  names.Set("23456", "小\"红\",");                   // a quote and comma: "," ends a field
  names.Set("34567", "一二三四五六七八九十一二三");  // 26 bytes: the plugin takes no name
  names.Set("45678", "一二三四五六七八九十一二a");   // 25 bytes: still a name
  names.Set("56789", "龙😀");                         // outside GBK: GB18030's four bytes
  const auto service = Start(names);
  ASSERT_NE(service, nullptr);
  struct Case {
    std::string qq;
    std::string reply;
  };
  const Case cases[] = {
      {"12345", Reply(Gbk("小明"), "12345")},
      {"23456", Reply(Gbk("小＂红＂,"), "23456")},
      {"34567", Reply(Gbk("一二三四五六七八九十一…"), "34567")},
      {"45678", Reply(Gbk("一二三四五六七八九十一二a"), "45678")},
      {"56789", Reply(Gb18030("龙😀"), "56789")},
      {"99999", Reply("", "99999")},  // nobody by that number: an empty nickname
      {"12a", Reply("", "12a")},      // not a number: no field at all
      {"", Reply("", "")},
  };
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.qq), c.reply) << c.qq;
}

TEST_F(NicknameServiceTest, ASourceThatAnswersLateOrNeverLeavesAnEmptyNickname) {
  HeldSource source;
  auto service = Start(source, 300ms);
  ASSERT_NE(service, nullptr);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Lookup("12345"), Reply("", "12345"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("12345"), std::string::npos) << log[0];
  // The late answer finds its request answered; a later one, the service gone.
  source.AnswerAll("迟到");
  std::thread lookup([] { Lookup("23456"); });
  std::this_thread::sleep_for(100ms);
  service.reset();
  lookup.join();
  source.AnswerAll("更迟");
}

TEST_F(NicknameServiceTest, ATakenPortIsRefusedWithItsNumber) {
  KnownNames names;
  const auto first = Start(names);
  ASSERT_NE(first, nullptr);
  const std::string port = first->Address().substr(first->Address().rfind(':') + 1);
  const auto second = nickname::StartNicknameService(static_cast<std::uint16_t>(std::stoi(port)),
                                                     names, [](const std::string&) {});
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.message().find("127.0.0.1:" + port), std::string::npos) << second.message();
}

TEST_F(NicknameServiceTest, OtherRequestsGetNoField) {
  KnownNames names;
  names.Set("12345", "x");
  const auto service = Start(names);
  ASSERT_NE(service, nullptr);
  for (const char* target : {"/", "/fcg-bin/cgi_get_score.fcg", "/other?uins=12345",
                             "/fcg-bin/cgi_get_score.fcg?mask=7&uins=12345%2012"}) {
    EXPECT_EQ(platform::HttpGet(service->Address() + target), "{}") << target;
  }
  EXPECT_EQ(platform::HttpGet(service->Address() + "/fcg-bin/cgi_get_score.fcg?uins=12345&x=1"),
            "{\"12345\":[0,\"x\",0]}");
}

}  // namespace
