// The console's decisions without sockets: the order of the checks, sessions and the login
// limit on a fake clock, the settings checks and the user pages, over real files in a
// temporary run directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/archive/zip.h"
#include "host/core/log.h"
#include "host/core/record_fence.h"
#include "host/platform/files.h"
#include "host/records/audit_log.h"
#include "host/records/group_switches.h"
#include "host/records/users.h"
#include "host/text/gbk.h"
#include "host/webconsole/app.h"
#include "host/webconsole/connections.h"
#include "pet/pet_record.h"
#include "store/store.h"
#include "temp_dir.h"

namespace robothost::webconsole {
namespace {

using records::ParseUserQuery;
using records::SortKey;
using records::UserQuery;
using records::UserRow;
using records::UserTable;

// A request head: method, target, Host, Cookie, X-CSRF-Token, Content-Type.
RequestHead Head(std::string method, std::string target, std::optional<std::string> host = {},
                 std::string cookie = {}, std::optional<std::string> csrf = {},
                 std::optional<std::string> type = {}) {
  RequestHead head;
  head.method = std::move(method);
  head.target = std::move(target);
  head.host = std::move(host);
  head.cookie = std::move(cookie);
  head.csrf = std::move(csrf);
  head.content_type = std::move(type);
  return head;
}

// A profile file as the game leaves it: the UTF-8 `text` written in GBK. `name` is UTF-8 too,
// and given to the file system as such on every platform.
void WriteProfile(const std::filesystem::path& config, std::string_view name,
                  std::string_view text) {
  const std::u8string file_name(name.begin(), name.end());
  std::ofstream(config / std::filesystem::path(file_name), std::ios::binary)
      << text::Utf8ToGbk(text).text;
}

class ConsoleAppTest : public ::testing::Test {
 protected:
  ConsoleAppTest() {
    std::filesystem::create_directories(config());
    records::UseRunDirectory(platform::NarrowSystemPath(dir_.string()).value());
    // Users 10001 (total 10) and 10002 (total 75); 10003 works only.
    WriteProfile(config(), "宠物系统.ini",
                 "[等级设置]\r\n等级1=幼崽\r\n"
                 "[10001]\r\n总经验=10\r\n喂养次数=1\r\n时间=2026/1/3\r\n"
                 "[10002]\r\n总经验=75\r\n");
    WriteProfile(config(), "工作配置.ini", "[10003]\r\n打工次数=2\r\n总奖励=60\r\n");
    ConsoleApp::Options options;
    options.password = "pw";
    options.new_token = [this] {
      return "token" + std::to_string(++tokens_) + std::string(30, 'x');
    };
    options.now = [this] { return now_; };
    options.log = [this](std::string_view line) { log_.emplace_back(line); };
    Result<std::unique_ptr<CommandGate>> gate = records::OpenCommandGate(dir_.string(), {});
    EXPECT_TRUE(gate.ok()) << gate.message();
    if (gate.ok()) gate_ = std::move(*gate);
    options.gate = gate_.get();
    options.audit = std::make_shared<records::AuditLog>(records::AuditLogPath(dir_.string()));
    options.backups_directory = records::BackupsDirectory(dir_.string());
    app_ = std::make_unique<ConsoleApp>(std::move(options), status_, users_);
  }

  std::filesystem::path config() const { return dir_.path() / "config"; }

  Answer Send(RequestHead head, std::string_view body = {}) {
    if (!head.host) head.host = "127.0.0.1:8090";
    if (head.client_address.empty()) head.client_address = "127.0.0.1";
    if (!body.empty()) head.content_length = body.size();
    if (auto refused = app_->Screen(head)) return *refused;
    return app_->Respond(head, body);
  }

  // The ETag of the settings as a page reads them.
  std::string SettingsTag(const std::string& cookie, const std::string& csrf) {
    const Answer answer = Send(Head("GET", "/api/settings", {}, cookie, csrf));
    for (const auto& [name, value] : answer.headers) {
      if (name == "ETag") return value;
    }
    ADD_FAILURE() << "no ETag";
    return {};
  }

  // Logs in; returns the cookie header and the CSRF token.
  std::pair<std::string, std::string> LogIn() {
    const Answer answer =
        Send(Head("POST", "/api/login", {}, {}, {}, "application/json"), R"({"password": "pw"})");
    EXPECT_EQ(answer.status, 200u);
    const std::string set_cookie = answer.headers.at(0).second;
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    const auto csrf = nlohmann::json::parse(answer.body).at("csrf").get<std::string>();
    return {cookie, csrf};
  }

  test_support::TempDir dir_;
  RunStatus status_;
  int tokens_ = 0;
  SteadyClock::time_point now_{};
  std::vector<std::string> log_;
  records::UserCache users_;
  std::unique_ptr<CommandGate> gate_;
  std::unique_ptr<ConsoleApp> app_;
};

// How many lines of the log contain `part`.
std::size_t Lines(const std::vector<std::string>& log, std::string_view part) {
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

TEST_F(ConsoleAppTest, ChecksComeInTheirOrder) {
  const auto [cookie, csrf] = LogIn();
  const std::string big = std::to_string(kMaxBodyBytes + 1);
  struct Case {
    const char* name;
    RequestHead head;
    unsigned status;
  };
  const Case cases[] = {
      {"foreign Host before everything", Head("DELETE", "http://x/", {}, {}, {}, {}), 403},
      {"absolute form", Head("GET", "http://127.0.0.1/", {}, {}, {}, {}), 404},
      {"asset with a wrong method", Head("POST", "/", {}, {}, {}, {}), 405},
      {"no such file", Head("GET", "/index.html", {}, {}, {}, {}), 404},
      {"no session for an unknown api path", Head("GET", "/api/nothing", {}, {}, {}, {}), 401},
      {"no session before the size", Head("PUT", "/api/settings/levels", {}, {}, {}, {}), 401},
      {"unknown api path with a session", Head("GET", "/api/nothing", {}, cookie, {}, {}), 404},
      {"size before the method", Head("GET", "/api/settings", {}, cookie, {}, {}), 413},
      {"method before CSRF", Head("DELETE", "/api/settings", {}, cookie, {}, {}), 405},
      {"CSRF before the type", Head("PUT", "/api/settings/levels", {}, cookie, "bad", {}), 403},
      {"type", Head("PUT", "/api/settings/levels", {}, cookie, csrf, "text/plain"), 415},
      {"logout needs CSRF", Head("POST", "/api/logout", {}, cookie, {}, {}), 403},
      {"reads need the token too", Head("GET", "/api/settings", {}, cookie, {}, {}), 403},
      {"a foreign Origin before the session", Head("GET", "/api/nothing", {}, {}, {}, {}), 403},
      {"a user's other methods", Head("POST", "/api/users/10001", {}, cookie, csrf, {}), 405},
      {"a user's edit needs CSRF", Head("PUT", "/api/users/10001", {}, cookie, {}, {}), 403},
      {"a user's deletion needs CSRF", Head("DELETE", "/api/users/1", {}, cookie, {}, {}), 403},
      {"a user's edit is JSON", Head("PUT", "/api/users/1", {}, cookie, csrf, "text/plain"), 415},
      {"no such user route", Head("GET", "/api/users/1/x", {}, cookie, csrf, {}), 404},
  };
  for (Case c : cases) {
    if (std::string(c.name) == "foreign Host before everything") c.head.host = "evil.example";
    if (std::string(c.name) == "size before the method") c.head.content_length = kMaxBodyBytes + 1;
    if (std::string(c.name).find("Origin") != std::string::npos) c.head.origin = "http://a.example";
    if (!c.head.host) c.head.host = "localhost:1";
    const auto answer = app_->Screen(c.head);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }
  EXPECT_FALSE(app_->Screen(Head("GET", "/console.js", "[::1]:8090")));
  EXPECT_FALSE(app_->Screen(Head("DELETE", "/api/users/1", "localhost:1", cookie, csrf)));
}

TEST_F(ConsoleAppTest, SettingsRefuseWhatTheFilesCannotHoldAndWriteNothing) {
  const auto [cookie, csrf] = LogIn();
  const RequestHead put = Head("PUT", "/api/settings/titles", {}, cookie, csrf, "application/json");
  struct Case {
    std::string body;
    std::string field;
    std::string error_part;
  };
  const Case cases[] = {
      {R"({"titles": ["a","b","c","d"]})", "titles", "需要 5 个称号"},
      {R"({"titles": ["a",1,"c","d","e"]})", "titles[1]", "称号2 必须是文字"},
      {R"({"titles": ["a","b\n","c","d","e"]})", "titles[1]", "不能包含换行"},
      {R"({"titles": ["a","b","c","d","e\u0000"]})", "titles[4]", "称号5 不能包含空字符"},
      {R"({"titles": ["한","b","c","d","e"]})", "titles[0]", "GBK 无法表示的字符：한"},
      {R"({"titles": ["€","b","c","d","𠀀"]})", "titles[4]", "𠀀"},
      {"{\"titles\": [\"" + std::string(10240, 'x') + "\",\"b\",\"c\",\"d\",\"e\"]}", "titles[0]",
       "太长（最多 10239 字节）"},
  };
  for (const Case& c : cases) {
    const Answer answer = Send(put, c.body);
    EXPECT_EQ(answer.status, 400u) << c.body.substr(0, 60);
    const auto json = nlohmann::json::parse(answer.body);
    EXPECT_EQ(json.value("field", ""), c.field) << c.body.substr(0, 60);
    EXPECT_NE(json.value("error", "").find(c.error_part), std::string::npos) << json.dump();
  }
  EXPECT_EQ(Send(put, "{\"titles\": [\"\xff\"]}").status, 400u);
  const auto stored =
      nlohmann::json::parse(Send(Head("GET", "/api/settings", {}, cookie, csrf)).body);
  EXPECT_EQ(stored["titles"], nlohmann::json::array({"", "", "", "", ""}));
  EXPECT_EQ(stored["levels"][0], "幼崽");

  RequestHead checked = put;
  checked.if_match = SettingsTag(cookie, csrf);
  const Answer saved = Send(checked, R"({"titles": ["打工新人","€","","d","e"]})");
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(nlohmann::json::parse(saved.body)["titles"][1], "€");
}

// A save names the version of the names its page read: a save against names changed since (by
// hand, or by another page) writes nothing and answers the names as they are now, while a change
// elsewhere in the files (a feed) does not get in the way.
TEST_F(ConsoleAppTest, ASaveAgainstChangedNamesWritesNothing) {
  const auto [cookie, csrf] = LogIn();
  const std::string levels = R"({"levels": ["新名","","","","","","","","",""]})";
  RequestHead put = Head("PUT", "/api/settings/levels", {}, cookie, csrf, "application/json");
  const std::string read = SettingsTag(cookie, csrf);
  ASSERT_EQ(read.size(), 18u);

  struct Case {
    const char* name;
    std::optional<std::string> if_match;
    unsigned status;
  };
  const Case refused[] = {
      {"no If-Match", std::nullopt, 428},
      {"another version", "\"0000000000000000\"", 412},
      {"the version without quotes", read.substr(1, 16), 412},
      {"a weak tag", "W/" + read, 412},
      {"any version", "*", 412},
  };
  for (const Case& c : refused) {
    put.if_match = c.if_match;
    EXPECT_EQ(Send(put, levels).status, c.status) << c.name;
  }

  // A feed rewrites the pet file: the names, and so the version, stay.
  WriteProfile(config(), "宠物系统.ini",
               "[等级设置]\r\n等级1=幼崽\r\n[10001]\r\n总经验=20\r\n喂养次数=2\r\n");
  EXPECT_EQ(SettingsTag(cookie, csrf), read);
  // A title edited by hand changes it, though the page saves levels.
  WriteProfile(config(), "工作配置.ini", "[称号配置]\r\n称号1=手写\r\n");
  put.if_match = read;
  const Answer stale = Send(put, levels);
  ASSERT_EQ(stale.status, 412u);
  const auto current = nlohmann::json::parse(stale.body);
  EXPECT_EQ(current["levels"][0], "幼崽");  // nothing written
  EXPECT_EQ(current["titles"][0], "手写");  // the values as they are now, to show
  EXPECT_FALSE(current.value("error", "").empty());
  const std::string now = SettingsTag(cookie, csrf);
  EXPECT_NE(now, read);
  EXPECT_EQ(stale.headers.at(0), std::make_pair(std::string("ETag"), now));

  // Saved from the current version: written, and the answer's version is the next save's.
  put.if_match = now;
  const Answer saved = Send(put, levels);
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(nlohmann::json::parse(saved.body)["levels"][0], "新名");
  EXPECT_EQ(nlohmann::json::parse(saved.body)["titles"][0], "手写");
  EXPECT_EQ(saved.headers.at(0).second, SettingsTag(cookie, csrf));
  EXPECT_EQ(Send(put, levels).status, 412u);  // the old version no longer holds
  // The module's own reads see the save.
  EXPECT_EQ(records::ReadLevelNames()[0], text::Utf8ToGbk("新名").text);
}

// A backup holds every record and settings file that exists, byte for byte, under its UTF-8
// name; a file that exists but cannot be read fails the backup rather than leaving it out.
TEST_F(ConsoleAppTest, ABackupHoldsTheFilesAsTheyAre) {
  const auto [cookie, csrf] = LogIn();
  WriteProfile(config(), "控制台.ini", "[控制台]\r\n联系群=123\r\n");
  WriteProfile(config(), "别的文件.ini", "[x]\r\n");  // not the robot's: not in the backup
  const Answer backup = Send(Head("GET", "/api/backup", {}, cookie, csrf));
  ASSERT_EQ(backup.status, 200u) << backup.body;
  EXPECT_EQ(backup.content_type, "application/zip");
  ASSERT_EQ(backup.headers.size(), 1u);
  EXPECT_EQ(backup.headers[0].first, "Content-Disposition");
  EXPECT_TRUE(
      std::regex_match(backup.headers[0].second,
                       std::regex(R"(attachment; filename="robothost-backup-\d{8}-\d{6}\.zip")")))
      << backup.headers[0].second;
  const archive::ZipContents read = archive::ReadZip(backup.body, archive::ZipLimits{});
  ASSERT_EQ(read.problem, archive::ZipProblem::kNone);
  ASSERT_EQ(read.files.size(), 4u);
  // The groups' switches last, as their file holds them.
  EXPECT_EQ(read.files[3].name, "robothost-groups.txt");
  std::map<std::string, bool> switches;
  const Status parsed = ParseGroupSwitches(read.files[3].content, switches);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  const std::pair<const char*, const char*> expected[] = {{"宠物系统.ini", "宠物系统.ini"},
                                                          {"工作配置.ini", "工作配置.ini"},
                                                          {"控制台.ini", "控制台.ini"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.files[i].name, expected[i].first);
    EXPECT_TRUE(read.files[i].utf8);
    std::ifstream file(config() / std::filesystem::path(std::u8string(
                                      reinterpret_cast<const char8_t*>(expected[i].second))),
                       std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(read.files[i].content, bytes) << expected[i].first;
  }

  std::filesystem::create_directory(config() / std::filesystem::path(u8"工作信息.ini"));
  const Answer failed = Send(Head("GET", "/api/backup", {}, cookie, csrf));
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(failed.content_type, "application/json; charset=utf-8");
}

TEST_F(ConsoleAppTest, UsersJoinTheFilesAsTheGamesReadThem) {
  const auto [cookie, csrf] = LogIn();
  const auto users = nlohmann::json::parse(
      Send(Head("GET", "/api/users?sort=experience&order=desc", {}, cookie, csrf)).body);
  ASSERT_EQ(users["total"], 3);
  EXPECT_EQ(users["users"][0]["qq"], "10002");  // 75: a total the level table does not know
  EXPECT_EQ(users["users"][0]["level"], "");
  EXPECT_EQ(users["users"][1]["level"], "幼崽");
  EXPECT_EQ(users["users"][1]["last_feed"], "2026/1/3");
  EXPECT_EQ(users["users"][2]["qq"], "10003");  // no experience: last in either order
  EXPECT_TRUE(users["users"][2]["experience"].is_null());
  EXPECT_EQ(users["users"][2]["total_wage"], 60);

  const auto boards =
      nlohmann::json::parse(Send(Head("GET", "/api/leaderboards", {}, cookie, csrf)).body);
  EXPECT_EQ(boards["levels"][0]["count"], 2);  // 75 and no total
  EXPECT_EQ(boards["levels"][1]["count"], 1);

  // A hand edit shows on the next load.
  WriteProfile(config(), "工作配置.ini", "[10004]\r\n");
  const auto edited = nlohmann::json::parse(Send(Head("GET", "/api/users", {}, cookie, csrf)).body);
  EXPECT_EQ(edited["total"], 3);
  EXPECT_EQ(edited["users"][2]["qq"], "10004");
}

// The bytes of a file of config/, read back as UTF-8.
std::string ProfileText(const std::filesystem::path& config, std::string_view name) {
  std::ifstream file(config / std::filesystem::path(std::u8string(name.begin(), name.end())),
                     std::ios::binary);
  return text::GbkToUtf8(std::string((std::istreambuf_iterator<char>(file)), {}));
}

std::string EtagOf(const Answer& answer) {
  for (const auto& [name, value] : answer.headers) {
    if (name == "ETag") return value;
  }
  return {};
}

// One user's values are refused, field by field, where the games could not hold them, and
// nothing is written.
TEST_F(ConsoleAppTest, AUserEditRefusesValuesTheGamesCannotHold) {
  const auto [cookie, csrf] = LogIn();
  const Answer read = Send(Head("GET", "/api/users/10001", {}, cookie, csrf));
  ASSERT_EQ(read.status, 200u) << read.body;
  EXPECT_EQ(nlohmann::json::parse(read.body),
            nlohmann::json::parse(R"({"qq": "10001", "feed_count": 1, "experience": 10,
                "level": "幼崽", "last_feed": "2026/1/3", "work_count": null,
                "total_wage": null, "title": "", "not_gbk_fields": []})"));
  RequestHead put = Head("PUT", "/api/users/10001", {}, cookie, csrf, "application/json");
  put.if_match = EtagOf(read);
  ASSERT_EQ(put.if_match->size(), 18u);
  const std::string before = ProfileText(config(), "宠物系统.ini");
  struct Case {
    const char* body;
    const char* field;
  };
  const Case cases[] = {
      {R"({"feed_count": -1})", "feed_count"},
      {R"({"feed_count": 2147483648})", "feed_count"},
      {R"({"experience": 18446744073709551615})", "experience"},
      {R"({"work_count": 1.5})", "work_count"},
      {R"({"feed_count": "3"})", "feed_count"},
      {R"({"feed_count": 3, "experience": null})", "experience"},
      {R"({"last_feed": "2026/01/03"})", "last_feed"},
      {R"({"last_feed": "2025/2/29"})", "last_feed"},
      {R"({"last_feed": "2026/4/31"})", "last_feed"},
      {R"({"last_feed": "2026-1-3"})", "last_feed"},
      {R"({"total_wage": -1})", "total_wage"},
      {R"({"total_wage": 1e13})", "total_wage"},
      {R"({"level": "传说"})", "level"},
      {R"({})", ""},
  };
  for (const Case& c : cases) {
    const Answer answer = Send(put, c.body);
    EXPECT_EQ(answer.status, 400u) << c.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body).value("field", ""), c.field) << c.body;
  }
  EXPECT_EQ(Send(put, "[1]").status, 400u);
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"), before);

  // Numbers and names that are no user's.
  EXPECT_EQ(Send(Head("GET", "/api/users/99999", {}, cookie, csrf)).status, 404u);
  EXPECT_EQ(Send(Head("GET", "/api/users/等级设置", {}, cookie, csrf)).status, 404u);
  EXPECT_EQ(Send(Head("GET", "/api/users/1x", {}, cookie, csrf)).status, 404u);
  EXPECT_EQ(Send(Head("GET", "/api/users/", {}, cookie, csrf)).status, 404u);
  RequestHead other = put;
  other.target = "/api/users/99999";
  EXPECT_EQ(Send(other, R"({"feed_count": 3})").status, 404u);
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"), before);
}

// An edit names the version of the user's values its page read: after a feed since, it writes
// nothing and answers the values as they are; from the current version it writes what the games
// read, in the files the games read, and the list shows it at once.
TEST_F(ConsoleAppTest, AUserEditAgainstAFeedSinceWritesNothing) {
  const auto [cookie, csrf] = LogIn();
  const std::string read = EtagOf(Send(Head("GET", "/api/users/10001", {}, cookie, csrf)));
  RequestHead put = Head("PUT", "/api/users/10001", {}, cookie, csrf, "application/json");
  const std::string change =
      R"({"feed_count": 7, "experience": 450, "last_feed": "2024/2/29", "work_count": 3,
          "total_wage": 90.5})";
  EXPECT_EQ(Send(put, change).status, 428u);

  // The player feeds meanwhile.
  WriteProfile(config(), "宠物系统.ini",
               "[等级设置]\r\n等级1=幼崽\r\n等级7=七级\r\n"
               "[10001]\r\n总经验=20\r\n喂养次数=2\r\n时间=2026/1/4\r\n"
               "[10002]\r\n总经验=75\r\n");
  const std::string fed = ProfileText(config(), "宠物系统.ini");
  put.if_match = read;
  const Answer stale = Send(put, change);
  ASSERT_EQ(stale.status, 412u);
  const auto current = nlohmann::json::parse(stale.body);
  EXPECT_EQ(current["feed_count"], 2);
  EXPECT_EQ(current["last_feed"], "2026/1/4");
  EXPECT_FALSE(current.value("error", "").empty());
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"), fed);
  EXPECT_EQ(ProfileText(config(), "工作配置.ini"), "[10003]\r\n打工次数=2\r\n总奖励=60\r\n");

  put.if_match = EtagOf(stale);
  const Answer saved = Send(put, change);
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(nlohmann::json::parse(saved.body),
            nlohmann::json::parse(R"({"qq": "10001", "feed_count": 7, "experience": 450,
                "level": "七级", "last_feed": "2024/2/29", "work_count": 3,
                "total_wage": 90.5, "title": "", "not_gbk_fields": []})"));
  EXPECT_NE(EtagOf(saved), EtagOf(stale));
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"),
            "[等级设置]\r\n等级1=幼崽\r\n等级7=七级\r\n"
            "[10001]\r\n总经验=450\r\n喂养次数=7\r\n时间=2024/2/29\r\n"
            "[10002]\r\n总经验=75\r\n");
  const std::string work = ProfileText(config(), "工作配置.ini");
  EXPECT_NE(work.find("[10001]"), std::string::npos) << work;
  EXPECT_NE(work.find("打工次数=3"), std::string::npos) << work;
  EXPECT_NE(work.find("总奖励=90.5"), std::string::npos) << work;
  EXPECT_EQ(Send(put, change).status, 412u);  // the old version no longer holds
  const auto listed =
      nlohmann::json::parse(Send(Head("GET", "/api/users?q=10001", {}, cookie, csrf)).body);
  EXPECT_EQ(listed["users"][0], nlohmann::json::parse(saved.body));

  // Only the fields sent change.
  put.if_match = EtagOf(saved);
  const Answer one = Send(put, R"({"work_count": 4})");
  ASSERT_EQ(one.status, 200u) << one.body;
  EXPECT_EQ(nlohmann::json::parse(one.body)["feed_count"], 7);
  EXPECT_EQ(nlohmann::json::parse(one.body)["work_count"], 4);
}

// A deletion removes the user's sections from the pet and work files, and nothing else: not
// the names, not other users, not the operator's work info file.
TEST_F(ConsoleAppTest, ADeletionRemovesOnlyTheUsersSections) {
  const auto [cookie, csrf] = LogIn();
  WriteProfile(config(), "工作配置.ini",
               "[称号配置]\r\n称号1=新人\r\n[10003]\r\n打工次数=2\r\n[10001]\r\n打工次数=1\r\n");
  WriteProfile(config(), "工作信息.ini", "[10001]\r\n打工次数=9\r\n");
  RequestHead del = Head("DELETE", "/api/users/10001", {}, cookie, csrf);
  EXPECT_EQ(Send(del).status, 428u);
  del.if_match = "\"0000000000000000\"";
  const Answer stale = Send(del);
  EXPECT_EQ(stale.status, 412u);
  EXPECT_EQ(nlohmann::json::parse(stale.body)["qq"], "10001");
  del.if_match = EtagOf(stale);
  EXPECT_EQ(Send(del).status, 204u);
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"),
            "[等级设置]\r\n等级1=幼崽\r\n[10002]\r\n总经验=75\r\n");
  EXPECT_EQ(ProfileText(config(), "工作配置.ini"),
            "[称号配置]\r\n称号1=新人\r\n[10003]\r\n打工次数=2\r\n");
  EXPECT_EQ(ProfileText(config(), "工作信息.ini"), "[10001]\r\n打工次数=9\r\n");
  EXPECT_EQ(Send(del).status, 404u);
  // The info file alone makes no user.
  EXPECT_EQ(Send(Head("GET", "/api/users/10001", {}, cookie, csrf)).status, 404u);
  EXPECT_EQ(nlohmann::json::parse(Send(Head("GET", "/api/users", {}, cookie, csrf)).body)["total"],
            2);
  // The shared sections of names are no user's.
  del.target = "/api/users/10003";
  del.if_match = EtagOf(Send(Head("GET", "/api/users/10003", {}, cookie, csrf)));
  EXPECT_EQ(Send(del).status, 204u);
  EXPECT_EQ(ProfileText(config(), "工作配置.ini"), "[称号配置]\r\n称号1=新人\r\n");
}

// Every change made through the console is one line of the audit file, with what it changed
// from what to what; refused saves leave none. The route answers the newest first.
TEST_F(ConsoleAppTest, ChangesAreNotedNewestFirst) {
  const auto [cookie, csrf] = LogIn();
  RequestHead levels = Head("PUT", "/api/settings/levels", {}, cookie, csrf, "application/json");
  levels.if_match = SettingsTag(cookie, csrf);
  levels.client_address = "127.0.0.7";
  ASSERT_EQ(Send(levels, R"({"levels": ["新名","","","","","","","","",""]})").status, 200u);
  EXPECT_EQ(Send(levels, R"({"levels": ["又改","","","","","","","","",""]})").status, 412u);
  RequestHead put = Head("PUT", "/api/users/10001", {}, cookie, csrf, "application/json");
  put.if_match = EtagOf(Send(Head("GET", "/api/users/10001", {}, cookie, csrf)));
  ASSERT_EQ(Send(put, R"({"feed_count": 5, "last_feed": "2026/2/1"})").status, 200u);
  RequestHead del = Head("DELETE", "/api/users/10002", {}, cookie, csrf);
  del.if_match = EtagOf(Send(Head("GET", "/api/users/10002", {}, cookie, csrf)));
  ASSERT_EQ(Send(del).status, 204u);
  ASSERT_EQ(Send(Head("PUT", "/api/groups/switch", {}, cookie, csrf, "application/json"),
                 R"({"group": "5550001", "on": false})")
                .status,
            200u);

  const Answer answer = Send(Head("GET", "/api/audit", {}, cookie, csrf));
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const auto entries = nlohmann::json::parse(answer.body)["entries"];
  ASSERT_EQ(entries.size(), 4u) << entries.dump();
  const std::string expected[][3] = {
      {"group", "5550001", R"({"from": true, "to": false})"},
      {"user_deleted", "10002", R"({"to": null})"},
      {"user", "10001", R"({"from": {"feed_count": 1, "last_feed": "2026/1/3"},
                            "to": {"feed_count": 5, "last_feed": "2026/2/1"}})"},
      {"levels", "", R"({"from": ["幼崽","","","","","","","","",""],
                         "to": ["新名","","","","","","","","",""]})"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& entry = entries[i];
    EXPECT_EQ(entry["change"], expected[i][0]) << entry.dump();
    EXPECT_EQ(entry["target"], expected[i][1]) << entry.dump();
    const auto values = nlohmann::json::parse(expected[i][2]);
    for (const auto& [key, value] : values.items()) {
      EXPECT_EQ(entry[key], value) << entry.dump();
    }
    EXPECT_TRUE(std::regex_match(entry["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
  }
  EXPECT_EQ(entries[3]["client"], "127.0.0.7");
  EXPECT_EQ(entries[1]["from"]["qq"], "10002");
  EXPECT_EQ(entries[1]["from"]["experience"], 75);

  // Bounded, newest first; a line damaged by hand is counted, not shown.
  std::ofstream(dir_.path() / "robothost-audit.jsonl", std::ios::app) << "{cut\n";
  const auto two =
      nlohmann::json::parse(Send(Head("GET", "/api/audit?limit=2", {}, cookie, csrf)).body);
  EXPECT_EQ(two["entries"].size(), 1u);
  EXPECT_EQ(two["unreadable"], 1);
  EXPECT_EQ(two["entries"][0]["change"], "group");
  for (const char* query : {"limit=0", "limit=501", "limit=x", "limit=", "limit=2&limit=3"}) {
    EXPECT_EQ(Send(Head("GET", std::string("/api/audit?") + query, {}, cookie, csrf)).status, 400u)
        << query;
  }

  // A change that cannot be noted is still saved, and the log says it went unnoted.
  std::filesystem::remove(dir_.path() / "robothost-audit.jsonl");
  std::filesystem::create_directory(dir_.path() / "robothost-audit.jsonl");
  put.if_match = EtagOf(Send(Head("GET", "/api/users/10001", {}, cookie, csrf)));
  EXPECT_EQ(Send(put, R"({"feed_count": 6})").status, 200u);
  EXPECT_EQ(Lines(log_, "没有记进操作记录"), 1u);
  EXPECT_EQ(Send(Head("GET", "/api/audit", {}, cookie, csrf)).status, 500u);
}

// A crash in the middle of an append leaves the last line cut short: the earlier lines are all
// still listed, the cut one counted, and the next run's first line starts a line of its own.
TEST_F(ConsoleAppTest, ALineCutShortByACrashHidesNoOtherLine) {
  const auto [cookie, csrf] = LogIn();
  for (const bool on : {false, true}) {
    ASSERT_EQ(Send(Head("PUT", "/api/groups/switch", {}, cookie, csrf, "application/json"),
                   std::string(R"({"group": "5550001", "on": )") + (on ? "true}" : "false}"))
                  .status,
              200u);
  }
  const std::filesystem::path file = dir_.path() / "robothost-audit.jsonl";
  std::ofstream(file, std::ios::app | std::ios::binary) << R"({"time": "2026-01-0)";
  const auto listed = [&] {
    return nlohmann::json::parse(Send(Head("GET", "/api/audit", {}, cookie, csrf)).body);
  };
  nlohmann::json audit = listed();
  EXPECT_EQ(audit["entries"].size(), 2u) << audit.dump();
  EXPECT_EQ(audit["unreadable"], 1);

  // The host started again: a log of its own over the same file.
  records::AuditLog restarted(records::AuditLogPath(dir_.string()));
  for (const char* line :
       {R"({"change": "after", "target": ""})", R"({"change": "again", "target": ""})"}) {
    const robothost::Status appended = restarted.Append(line);
    ASSERT_TRUE(appended.ok()) << appended.message();
  }
  audit = listed();
  ASSERT_EQ(audit["entries"].size(), 4u) << audit.dump();
  EXPECT_EQ(audit["entries"][0]["change"], "again");
  EXPECT_EQ(audit["entries"][1]["change"], "after");
  EXPECT_EQ(audit["unreadable"], 1);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 5) << bytes;
}

// The export holds every user the query finds, in its order, whatever the page size; text a
// spreadsheet would run as a formula is shown as text, and cells with commas or quotes stay
// one cell.
TEST_F(ConsoleAppTest, TheCsvExportHoldsEveryUserAsText) {
  WriteProfile(config(), "宠物系统.ini",
               "[等级设置]\r\n等级1==HYPERLINK(\"x\")\r\n"
               "[10001]\r\n总经验=10\r\n喂养次数=1\r\n时间=2026/1/3\r\n"
               "[10002]\r\n总经验=75\r\n[a,\"b\"]\r\n总经验=0\r\n[-1+2]\r\n喂养次数=2\r\n");
  WriteProfile(config(), "工作配置.ini", "[10003]\r\n打工次数=2\r\n总奖励=60.5\r\n");
  const auto [cookie, csrf] = LogIn();
  const Answer csv =
      Send(Head("GET", "/api/users.csv?sort=qq&per_page=1&page=3", {}, cookie, csrf));
  ASSERT_EQ(csv.status, 200u) << csv.body;
  EXPECT_EQ(csv.content_type, "text/csv; charset=utf-8");
  EXPECT_TRUE(
      std::regex_match(csv.headers.at(0).second,
                       std::regex(R"(attachment; filename="robothost-users-\d{8}-\d{6}\.csv")")));
  EXPECT_EQ(csv.body,
            "\xEF\xBB\xBF"
            "QQ号,喂养次数,总经验,等级,最后喂养,打工次数,总工资,称号\r\n"
            "'-1+2,2,,,,,,\r\n"
            "10001,1,10,\"'=HYPERLINK(\"\"x\"\")\",2026/1/3,,,\r\n"
            "10002,,75,,,,,\r\n"
            "10003,,,,,2,60.5,\r\n"
            "\"a,\"\"b\"\"\",,0,\"'=HYPERLINK(\"\"x\"\")\",,,,\r\n");
  const Answer found =
      Send(Head("GET", "/api/users.csv?q=1000&sort=experience&order=desc", {}, cookie, csrf));
  EXPECT_EQ(found.body.substr(found.body.find("\r\n") + 2),
            "10002,,75,,,,,\r\n10001,1,10,\"'=HYPERLINK(\"\"x\"\")\",2026/1/3,,,\r\n"
            "10003,,,,,2,60.5,\r\n");
  const Answer refused = Send(Head("GET", "/api/users.csv?q=x", {}, cookie, csrf));
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(nlohmann::json::parse(refused.body)["field"], "q");
}

// A zip of UTF-8 names and texts, the texts written in GBK.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<archive::ZipEntry> entries;
  for (const auto& [name, content] : files)
    entries.push_back({name, text::Utf8ToGbk(content).text});
  return archive::WriteZip(entries, archive::ZipTime{});
}

// A restore checks every file of the zip before it touches anything: a zip with any fault
// changes nothing, creates nothing, and names the file and the fault.
TEST_F(ConsoleAppTest, ARestoreRefusesAnyFaultyZipWhole) {
  const auto [cookie, csrf] = LogIn();
  RequestHead post = Head("POST", "/api/restore", {}, cookie, csrf, "application/zip");
  const std::string pet = ProfileText(config(), "宠物系统.ini");
  const std::string good = "[10001]\r\n总经验=30\r\n";
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 2000; ++i) many.push_back({"f" + std::to_string(i) + ".ini", ""});
  struct Case {
    const char* name;
    std::string zip;
    std::string file;
    std::string error_part;
  };
  const Case cases[] = {
      {"not a zip", "PK\x03\x04 not really", "", "不是 zip 文件"},
      {"a parent path", Zip({{"宠物系统.ini", good}, {"../宠物系统.ini", good}}), "../宠物系统.ini",
       "不是备份里的文件"},
      {"an absolute path", Zip({{"/etc/宠物系统.ini", good}}), "/etc/宠物系统.ini",
       "不是备份里的文件"},
      {"a folder", Zip({{"config/宠物系统.ini", good}}), "config/宠物系统.ini", "不带文件夹"},
      {"another file", Zip({{"宠物系统.ini", good}, {"robothost", "x"}}), "robothost",
       "不是备份里的文件"},
      {"a duplicate", Zip({{"宠物系统.ini", good}, {"宠物系统.ini", "[1]\r\n"}}), "宠物系统.ini",
       "不止一次"},
      {"thousands of entries", Zip(many), "", "文件太多"},
      {"a NUL byte", Zip({{"工作配置.ini", std::string("[1]\r\n\0", 6)}}), "工作配置.ini",
       "空字节"},
      {"no files", Zip({}), "", "没有备份的文件"},
  };
  for (const Case& c : cases) {
    const Answer answer = Send(post, c.zip);
    EXPECT_EQ(answer.status, 400u) << c.name << answer.body;
    const auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body.value("file", ""), c.file) << c.name;
    EXPECT_NE(body.value("error", "").find(c.error_part), std::string::npos) << c.name << body;
    EXPECT_NE(body.value("error", "").find("所有文件保持不变"), std::string::npos) << c.name;
  }
  // Texts the store would misread: saved as UTF-8, or bytes that are not GBK.
  std::vector<archive::ZipEntry> raw = {{"工作配置.ini", "\xEF\xBB\xBF[称号配置]\r\n"},
                                        {"宠物系统.ini", text::Utf8ToGbk(good).text}};
  const auto utf8 = nlohmann::json::parse(Send(post, archive::WriteZip(raw, {})).body);
  EXPECT_EQ(utf8["file"], "工作配置.ini");
  EXPECT_NE(utf8.value("error", "").find("UTF-8"), std::string::npos) << utf8;
  raw = {{"宠物系统.ini", text::Utf8ToGbk(good).text}, {"控制台.ini", "[a]\r\nb=\x81\x0A"}};
  const auto not_gbk = nlohmann::json::parse(Send(post, archive::WriteZip(raw, {})).body);
  EXPECT_EQ(not_gbk["file"], "控制台.ini");
  EXPECT_NE(not_gbk.value("error", "").find("不是 GBK"), std::string::npos) << not_gbk;

  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"), pet);
  EXPECT_FALSE(std::filesystem::exists(config() / std::filesystem::path(u8"控制台.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "backups"));
  EXPECT_TRUE(
      nlohmann::json::parse(Send(Head("GET", "/api/audit", {}, cookie, csrf)).body)["entries"]
          .empty());
  // The type and the size are the route's own.
  EXPECT_EQ(Send(Head("POST", "/api/restore", {}, cookie, csrf, "application/json"), "{}").status,
            415u);
  RequestHead big = post;
  big.host = "127.0.0.1:8090";
  big.content_length = kMaxRestoreBytes + 1;
  EXPECT_EQ(app_->Screen(big)->status, 413u);
  big.content_length = kMaxBodyBytes + 1;
  EXPECT_FALSE(app_->Screen(big));
}

// A good zip replaces the files it holds, after the files as they were are kept in backups/;
// files it does not hold stay; the users and settings read the new files at once.
TEST_F(ConsoleAppTest, ARestoreKeepsTheOldFilesAndReplacesThemTogether) {
  const auto [cookie, csrf] = LogIn();
  WriteProfile(config(), "控制台.ini", "[控制台]\r\n联系群=1\r\n");
  const std::string old_pet = ProfileText(config(), "宠物系统.ini");
  const std::string old_work = ProfileText(config(), "工作配置.ini");
  const std::string new_pet = "[等级设置]\r\n等级1=恢复的\r\n[20001]\r\n总经验=10\r\n";
  const std::string new_work = "[20001]\r\n打工次数=1\r\n";
  RequestHead post = Head("POST", "/api/restore", {}, cookie, csrf, "application/zip");
  post.client_address = "127.0.0.9";
  const Answer answer = Send(post, Zip({{"工作配置.ini", new_work}, {"宠物系统.ini", new_pet}}));
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const auto body = nlohmann::json::parse(answer.body);
  EXPECT_EQ(body["restored"], nlohmann::json::parse(R"(["工作配置.ini", "宠物系统.ini"])"));
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"), new_pet);
  EXPECT_EQ(ProfileText(config(), "工作配置.ini"), new_work);
  EXPECT_EQ(ProfileText(config(), "控制台.ini"), "[控制台]\r\n联系群=1\r\n");

  // The state replaced, whole, in backups/.
  const std::string kept = body["kept"];
  EXPECT_EQ(std::filesystem::path(kept).parent_path().filename(), "backups");
  std::ifstream file(kept, std::ios::binary);
  const std::string zip((std::istreambuf_iterator<char>(file)), {});
  const archive::ZipContents before = archive::ReadZip(zip, archive::ZipLimits{});
  ASSERT_EQ(before.problem, archive::ZipProblem::kNone);
  ASSERT_EQ(before.files.size(), 4u);
  EXPECT_EQ(text::GbkToUtf8(before.files[0].content), old_pet);
  EXPECT_EQ(text::GbkToUtf8(before.files[1].content), old_work);
  EXPECT_EQ(before.files[2].name, "控制台.ini");

  const auto users = nlohmann::json::parse(Send(Head("GET", "/api/users", {}, cookie, csrf)).body);
  EXPECT_EQ(users["total"], 1);
  EXPECT_EQ(users["users"][0]["level"], "恢复的");
  EXPECT_EQ(records::ReadLevelNames()[0], text::Utf8ToGbk("恢复的").text);
  const auto audit = nlohmann::json::parse(Send(Head("GET", "/api/audit", {}, cookie, csrf)).body);
  EXPECT_EQ(audit["entries"][0]["change"], "restore");
  EXPECT_EQ(audit["entries"][0]["client"], "127.0.0.9");
  EXPECT_EQ(audit["entries"][0]["from"]["kept"], kept);

  // The groups' switches come back with the records; a switches file in the wrong form is
  // refused like any other file.
  ASSERT_TRUE(gate_->IsOn("5550001"));
  const auto refused = nlohmann::json::parse(
      Send(post, Zip({{"宠物系统.ini", old_pet}, {"robothost-groups.txt", "5550001=maybe\n"}}))
          .body);
  EXPECT_EQ(refused["file"], "robothost-groups.txt");
  const Answer with_groups =
      Send(post, Zip({{"宠物系统.ini", new_pet}, {"robothost-groups.txt", "5550001=off\n"}}));
  ASSERT_EQ(with_groups.status, 200u) << with_groups.body;
  EXPECT_FALSE(gate_->IsOn("5550001"));
  EXPECT_EQ(ProfileText(dir_.path(), "robothost-groups.txt"), gate_->SwitchesText());

  // A second restore within the same second keeps its own copy.
  const auto again = nlohmann::json::parse(Send(post, Zip({{"宠物系统.ini", old_pet}})).body);
  EXPECT_NE(again.value("kept", ""), kept);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"), old_pet);
}

// A command computes its writes from the records as they were when it began. A restore posted
// meanwhile waits for it: the command's write lands in the old files, which the restore then
// replaces whole, so the restored records never carry a value computed from the old ones.
TEST_F(ConsoleAppTest, ARestoreWaitsForTheCommandUnderWay) {
  const auto [cookie, csrf] = LogIn();
  const std::string restored =
      "[等级设置]\r\n等级1=幼崽\r\n[10001]\r\n总经验=500\r\n喂养次数=50\r\n";
  const std::string experience = text::Utf8ToGbk("总经验").text;
  std::promise<void> has_read;
  std::promise<void> may_write;
  std::thread command([&, may = may_write.get_future()] {
    const auto fence = HoldRecordsForCommand();  // as every call into the plugin holds it
    store::Store store;
    store.BeginUnit();
    const int total = std::stoi(store.Read(pet::PetFilePath(), "10001", experience, "0"));
    has_read.set_value();
    may.wait();
    store.Write(pet::PetFilePath(), "10001", experience, std::to_string(total + 10));
    EXPECT_TRUE(store.EndUnit());
  });
  has_read.get_future().wait();
  std::future<Answer> restore = std::async(std::launch::async, [&] {
    return Send(Head("POST", "/api/restore", {}, cookie, csrf, "application/zip"),
                Zip({{"宠物系统.ini", restored}}));
  });
  EXPECT_EQ(restore.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the restore did not wait for the command under way";
  may_write.set_value();
  command.join();
  const Answer answer = restore.get();
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(ProfileText(config(), "宠物系统.ini"), restored);
  // The command's write went into the files the restore kept.
  const std::string kept = nlohmann::json::parse(answer.body)["kept"];
  std::ifstream file(kept, std::ios::binary);
  const archive::ZipContents before = archive::ReadZip(
      std::string((std::istreambuf_iterator<char>(file)), {}), archive::ZipLimits{});
  ASSERT_FALSE(before.files.empty());
  EXPECT_NE(text::GbkToUtf8(before.files[0].content).find("总经验=20\r\n"), std::string::npos);
}

// The log page's entries: the last 1,000, newest first, filtered by their lowest level.
TEST_F(ConsoleAppTest, TheLogKeepsTheLastThousandEntriesNewestFirst) {
  const auto [cookie, csrf] = LogIn();
  for (int i = 0; i < 1005; ++i) {
    KeepLogEntry(i % 5 == 0 ? LogLevel::kWarning : LogLevel::kInfo, "entry " + std::to_string(i));
  }
  KeepLogEntry(LogLevel::kError, "bad \xff byte");
  const auto all = nlohmann::json::parse(Send(Head("GET", "/api/log", {}, cookie, csrf)).body);
  ASSERT_EQ(all["entries"].size(), kKeptLogEntries);
  EXPECT_EQ(all["entries"][0]["message"], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(all["entries"][0]["level"], "error");
  EXPECT_EQ(all["entries"][1]["message"], "entry 1004");
  EXPECT_EQ(all["entries"][999]["message"], "entry 6");  // 0 to 5 fell out
  const auto warnings =
      nlohmann::json::parse(Send(Head("GET", "/api/log?level=warning", {}, cookie, csrf)).body);
  ASSERT_EQ(warnings["entries"].size(), 200u);  // 10, 15, ..., 1000 and the error
  EXPECT_EQ(warnings["entries"][1]["message"], "entry 1000");
  EXPECT_EQ(warnings["entries"][1]["level"], "warning");
  for (const char* query : {"level=loud", "level=", "x=1"}) {
    EXPECT_EQ(Send(Head("GET", std::string("/api/log?") + query, {}, cookie, csrf)).status, 400u)
        << query;
  }
}

// Past the tables the columns show what the games now answer: the top level for a total the
// feed writes past 700 and the last title past 30 works; other totals still have no level.
TEST_F(ConsoleAppTest, UsersPastTheTablesShowTheTopLevelAndTheLastTitle) {
  WriteProfile(config(), "宠物系统.ini",
               "[等级设置]\r\n等级9=宗师\r\n等级10=传说\r\n"
               "[10001]\r\n总经验=700\r\n[10002]\r\n总经验=710\r\n"
               "[10003]\r\n总经验=7300\r\n[10004]\r\n总经验=705\r\n");
  WriteProfile(config(), "工作配置.ini",
               "[称号配置]\r\n称号5=大亨\r\n"
               "[10001]\r\n打工次数=30\r\n[10002]\r\n打工次数=31\r\n"
               "[10003]\r\n打工次数=400\r\n[10004]\r\n打工次数=0\r\n");
  const auto [cookie, csrf] = LogIn();
  const auto users = nlohmann::json::parse(Send(Head("GET", "/api/users", {}, cookie, csrf)).body);
  ASSERT_EQ(users["total"], 4);
  const std::pair<const char*, const char*> expected[] = {
      {"传说", "大亨"}, {"传说", "大亨"}, {"传说", "大亨"}, {"", ""}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(users["users"][i]["level"], expected[i].first) << users["users"][i].dump();
    EXPECT_EQ(users["users"][i]["title"], expected[i].second) << users["users"][i].dump();
  }
  // The chart keeps 700 at the top level and every total above it at the peak.
  const auto boards =
      nlohmann::json::parse(Send(Head("GET", "/api/leaderboards", {}, cookie, csrf)).body);
  EXPECT_EQ(boards["levels"][10]["count"], 1);
  EXPECT_EQ(boards["levels"][11]["slot"], "top");
  EXPECT_EQ(boards["levels"][11]["count"], 3);
}

TEST_F(ConsoleAppTest, StatusListsTheHostsOwnCommandsApartFromThePlugins) {
  const auto [cookie, csrf] = LogIn();
  status_.SetCommands({"@喂养"});
  status_.SetHostCommands({"@排行榜", "@我的排名"});
  status_.HostCommandAnswered("@排行榜");
  status_.CommandAnswered("@排行榜");  // not the plugin's: not counted there
  const auto state = nlohmann::json::parse(Send(Head("GET", "/api/status", {}, cookie, csrf)).body);
  EXPECT_EQ(state["commands"], nlohmann::json::parse(R"([{"name": "@喂养", "answered": 0}])"));
  EXPECT_EQ(state["host_commands"], nlohmann::json::parse(R"([{"name": "@排行榜", "answered": 1},
                                                              {"name": "@我的排名", "answered": 0}])"));
}

// The operator switches groups like their admins: the switch is written to the file, a
// malformed one, one without the page's token or from another site changes nothing. The
// status counts what each rule ignored.
TEST_F(ConsoleAppTest, GroupsAreListedAndSwitchedOnlyWithTheTokenFromTheOwnPage) {
  const auto [cookie, csrf] = LogIn();
  const auto put = [&, &cookie = cookie, &csrf = csrf](std::string_view body,
                                                       std::optional<std::string> token,
                                                       std::optional<std::string> origin = {}) {
    RequestHead head =
        Head("PUT", "/api/groups/switch", {}, cookie, std::move(token), "application/json");
    head.origin = std::move(origin);
    return Send(head, body);
  };
  const struct {
    const char* body;
    unsigned status;
  } refused[] = {
      {R"({"group": 10001, "on": false})", 400},
      {R"({"group": "1000x", "on": false})", 400},
      {R"({"group": "", "on": false})", 400},
      {R"({"group": "10001", "on": "false"})", 400},
      {R"({"group": "10001"})", 400},
      {R"(["10001", false])", 400},
      {"not json", 400},
  };
  for (const auto& c : refused) EXPECT_EQ(put(c.body, csrf).status, c.status) << c.body;
  EXPECT_EQ(put(R"({"group": "10001", "on": false})", std::nullopt).status, 403u);
  EXPECT_EQ(put(R"({"group": "10001", "on": false})", csrf, "http://evil.example").status, 403u);
  const std::string file = (dir_.path() / "robothost-groups.txt").string();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(gate_->IsOn("10001"));

  const Answer switched = put(R"({"group": "10001", "on": false})", csrf);
  ASSERT_EQ(switched.status, 200u) << switched.body;
  EXPECT_FALSE(gate_->IsOn("10001"));
  EXPECT_EQ(gate_->Admit("20002", "1", CommandGate::Clock::now()).verdict,
            CommandGate::Verdict::kAnswer);  // seen, following the default
  const auto listed =
      nlohmann::json::parse(Send(Head("GET", "/api/groups", {}, cookie, csrf)).body);
  EXPECT_EQ(listed["groups"], nlohmann::json::parse(R"([{"group": "10001", "on": false,
                                                         "switched": true},
                                                        {"group": "20002", "on": true,
                                                         "switched": false}])"));
  EXPECT_EQ(listed["groups_default"], "on");
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(file, text));
  EXPECT_NE(text.find("\n10001=off\n"), std::string::npos) << text;

  status_.CommandIgnored(RunStatus::Ignored::kCooldown);
  status_.CommandIgnored(RunStatus::Ignored::kCooldown);
  status_.CommandIgnored(RunStatus::Ignored::kGroupOff);
  const auto state = nlohmann::json::parse(Send(Head("GET", "/api/status", {}, cookie, csrf)).body);
  EXPECT_EQ(state["ignored"],
            nlohmann::json::parse(R"({"group_off": 1, "cooldown": 2, "group_rate": 0})"));
}

TEST_F(ConsoleAppTest, LoginLimitLocksAnAddressAndSessionsEnd) {
  const auto [cookie, csrf] = LogIn();
  const RequestHead login = Head("POST", "/api/login", {}, {}, {}, "application/json");
  for (int i = 0; i < LoginLimiter::kFailures; ++i) {
    EXPECT_EQ(Send(login, R"({"password": "no"})").status, 401u);
  }
  const Answer locked = Send(login, R"({"password": "pw"})");
  EXPECT_EQ(locked.status, 429u);
  EXPECT_EQ(nlohmann::json::parse(locked.body)["retry_after"], 60);
  RequestHead elsewhere = login;
  elsewhere.client_address = "127.0.0.2";
  EXPECT_EQ(Send(elsewhere, R"({"password": "pw"})").status, 200u);
  now_ += std::chrono::seconds(59) + std::chrono::milliseconds(500);
  EXPECT_EQ(nlohmann::json::parse(Send(login, R"({"password": "pw"})").body)["retry_after"], 1);
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(Send(login, R"({"password": "pw"})").status, 200u);
  EXPECT_EQ(Send(login, R"({})").status, 400u);  // not a wrong password: not counted

  EXPECT_EQ(Send(Head("GET", "/api/status", {}, cookie, csrf)).status, 200u);
  now_ += Sessions::kIdleLifetime + std::chrono::seconds(1);
  EXPECT_EQ(Send(Head("GET", "/api/status", {}, cookie, csrf)).status, 401u);
}

// The token comes with the login only: a cookie without it reads and changes nothing, and
// /api/session neither hands it out nor counts the cookie alone as logged in.
TEST_F(ConsoleAppTest, ACookieAloneReadsAndChangesNothing) {
  const auto [cookie, csrf] = LogIn();
  const auto alone = nlohmann::json::parse(Send(Head("GET", "/api/session", {}, cookie)).body);
  EXPECT_EQ(alone, nlohmann::json({{"logged_in", false}, {"password_required", true}}));
  const auto both = nlohmann::json::parse(Send(Head("GET", "/api/session", {}, cookie, csrf)).body);
  EXPECT_EQ(both, nlohmann::json({{"logged_in", true}, {"password_required", true}}));
  const auto other = LogIn();
  EXPECT_FALSE(nlohmann::json::parse(
      Send(Head("GET", "/api/session", {}, cookie, other.second)).body)["logged_in"]);

  for (const char* target :
       {"/api/settings", "/api/users", "/api/leaderboards", "/api/status", "/api/backup"}) {
    EXPECT_EQ(Send(Head("GET", target, {}, cookie)).status, 403u) << target;
    EXPECT_EQ(Send(Head("GET", target, {}, cookie, other.second)).status, 403u) << target;
    EXPECT_EQ(Send(Head("GET", target, {}, cookie, csrf)).status, 200u) << target;
  }
  const RequestHead put = Head("PUT", "/api/settings/titles", {}, cookie, {}, "application/json");
  EXPECT_EQ(Send(put, R"({"titles": ["a","b","c","d","e"]})").status, 403u);
  EXPECT_EQ(Lines(log_, "没有带本次登录的令牌"), 1u);  // the first of the minute only
  const auto stored =
      nlohmann::json::parse(Send(Head("GET", "/api/settings", {}, cookie, csrf)).body);
  EXPECT_EQ(stored["titles"], nlohmann::json::array({"", "", "", "", ""}));
}

// Origin, where a browser sends it, must be the console's own host and port; the scheme is
// not compared (a proxy may add TLS). A valid session and token do not make up for it.
TEST_F(ConsoleAppTest, ForeignOriginsAreRefusedWhateverTheyCarry) {
  const auto [cookie, csrf] = LogIn();
  struct Case {
    const char* origin;
    const char* host;
    unsigned status;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8090", "127.0.0.1:8090", 200},
      {"HTTP://LocalHost:8090", "localhost:8090", 200},
      {"https://127.0.0.1:8090", "127.0.0.1:8090", 200},
      {"http://[::1]:8090", "[::1]:8090", 200},
      {"http://evil.example", "127.0.0.1:8090", 403},
      {"http://127.0.0.1:8091", "127.0.0.1:8090", 403},  // another server on this machine
      {"http://127.0.0.1", "127.0.0.1:8090", 403},
      {"http://127.0.0.1:8090.evil.example", "127.0.0.1:8090", 403},
      {"null", "127.0.0.1:8090", 403},
      {"", "127.0.0.1:8090", 403},
  };
  for (const Case& c : cases) {
    RequestHead put = Head("PUT", "/api/settings/titles", c.host, cookie, csrf, "application/json");
    put.origin = c.origin;
    put.if_match = SettingsTag(cookie, csrf);
    const std::string title = c.status == 200 ? "ok" : "evil";
    const Answer answer = Send(put, R"({"titles": [")" + title + R"(","b","c","d","e"]})");
    EXPECT_EQ(answer.status, c.status) << c.origin;
  }
  RequestHead login = Head("POST", "/api/login", {}, {}, {}, "application/json");
  login.origin = "http://evil.example";
  EXPECT_EQ(Send(login, R"({"password": "pw"})").status, 403u);
  const auto stored =
      nlohmann::json::parse(Send(Head("GET", "/api/settings", {}, cookie, csrf)).body);
  EXPECT_EQ(stored["titles"][0], "ok");
  EXPECT_EQ(Lines(log_, "来自别的网站"), 1u);
  EXPECT_EQ(Lines(log_, "Origin: http://evil.example"), 1u);
}

// Guessing spread over many addresses, each under its own limit: past the free failures of a
// minute every login waits, the wait doubling with each failure after one, and the log says
// so without a line per attempt.
TEST_F(ConsoleAppTest, GuessingFromManyAddressesPausesEveryLogin) {
  const auto [cookie, csrf] = LogIn();
  RequestHead login = Head("POST", "/api/login", {}, {}, {}, "application/json");
  std::size_t wrong = 0;
  std::size_t paused = 0;
  for (int address = 0; address < 100; ++address) {
    login.client_address = "127.0.1." + std::to_string(address);
    for (int attempt = 0; attempt < LoginLimiter::kFailures - 1; ++attempt) {
      const Answer answer = Send(login, R"({"password": "guess"})");
      if (answer.status == 401) ++wrong;
      if (answer.status == 429) {
        ++paused;
        EXPECT_EQ(nlohmann::json::parse(answer.body)["retry_after"], 1);
      }
    }
  }
  EXPECT_EQ(wrong, OverallLoginLimit::kFreeFailures + 1);
  EXPECT_EQ(paused, 400u - wrong);
  // The right password waits too, from any address; a session from before still works.
  login.client_address = "127.0.0.9";
  EXPECT_EQ(Send(login, R"({"password": "pw"})").status, 429u);
  EXPECT_EQ(Send(Head("GET", "/api/status", {}, cookie, csrf)).status, 200u);
  // Each wrong password after a pause doubles the next one, up to a minute, although the
  // minute's failures soon number fewer than the free ones.
  long long previous = 1;
  for (const long long pause : {2, 4, 8, 16, 32, 60, 60}) {
    now_ += std::chrono::seconds(previous);
    previous = pause;
    login.client_address = "127.0.2." + std::to_string(pause);
    EXPECT_EQ(Send(login, R"({"password": "guess"})").status, 401u) << pause;
    const Answer answer = Send(login, R"({"password": "pw"})");
    EXPECT_EQ(answer.status, 429u) << pause;
    EXPECT_EQ(nlohmann::json::parse(answer.body)["retry_after"], pause);
  }
  // A quiet minute after the last pause starts over: one wrong password is free again.
  now_ += std::chrono::seconds(120);
  EXPECT_EQ(Send(login, R"({"password": "guess"})").status, 401u);
  EXPECT_EQ(Send(login, R"({"password": "pw"})").status, 200u);

  // One line per pause; refused attempts once per address and minute, then summed up.
  EXPECT_EQ(Lines(log_, "暂停所有登录"), 8u);
  EXPECT_EQ(Lines(log_, "来自 127.0.1.3 的登录密码不对"), 1u);
  EXPECT_EQ(Lines(log_, "登录被拒绝：所有地址合计登录失败太多"), 3u);  // once a minute, for all
  EXPECT_EQ(Lines(log_, "（来自 127.0.1.5）"), 1u);  // the first refused while paused
  app_->refusals().Summarise(now_);
  EXPECT_EQ(Lines(log_, "秒内来自 127.0.1.3 的“登录密码不对（401）”共 4 次"), 1u);
  EXPECT_EQ(Lines(log_, "秒内“登录被拒绝：所有地址合计登录失败太多，登录暂停中（429）”共 385 次"),
            1u);
}

// At a cap the connection that has waited longest for its client makes room; connections
// answering a request never do, and with only those at the cap the newcomer is refused.
TEST(ConnectionTableTest, TheLongestWaitingMakesRoom) {
  using std::chrono::seconds;
  ConnectionTable table;
  const ConnectionTable::Clock::time_point t0{};
  ConnectionTable::Id id = 0;
  // One address fills its share; the first one is busy, the second waits longest.
  for (std::size_t i = 0; i < ConnectionTable::kPerAddress; ++i) {
    ASSERT_TRUE(table.Admit(++id, "10.0.0.1", t0 + seconds(i)).admitted);
  }
  table.Busy(1);
  const auto next = table.Admit(++id, "10.0.0.1", t0 + seconds(100));
  EXPECT_TRUE(next.admitted);
  EXPECT_EQ(next.evicted, 2u);
  EXPECT_EQ(table.held_by("10.0.0.1"), ConnectionTable::kPerAddress);
  table.Release(2);  // the evicted one ends later: nothing more is given back
  EXPECT_EQ(table.held_by("10.0.0.1"), ConnectionTable::kPerAddress);
  // A connection that waits again, between requests, counts from then.
  table.Waiting(3, t0 + seconds(200));
  EXPECT_EQ(table.Admit(++id, "10.0.0.1", t0 + seconds(201)).evicted, 4u);
  // Everyone busy: refused, nothing closed.
  for (ConnectionTable::Id busy = 1; busy <= id; ++busy) table.Busy(busy);
  const auto refused = table.Admit(++id, "10.0.0.1", t0 + seconds(300));
  EXPECT_FALSE(refused.admitted);
  EXPECT_FALSE(refused.evicted);
  EXPECT_EQ(table.Admit(++id, "10.0.0.2", t0 + seconds(300)).admitted, true);  // others still

  // The total cap: filled from many addresses, it takes the longest waiting of any address.
  ConnectionTable all;
  for (ConnectionTable::Id i = 1; i <= ConnectionTable::kTotal; ++i) {
    ASSERT_TRUE(all.Admit(i, "10.1.0." + std::to_string(i % 8), t0 + seconds(i)).admitted);
  }
  all.Busy(1);
  const auto newcomer = all.Admit(1000, "10.2.0.1", t0 + seconds(500));
  EXPECT_TRUE(newcomer.admitted);
  EXPECT_EQ(newcomer.evicted, 2u);
  EXPECT_EQ(all.size(), ConnectionTable::kTotal);
}

TEST_F(ConsoleAppTest, StatusCarriesTheSettingsWarningsAsTheyStandNow) {
  const auto [cookie, csrf] = LogIn();
  const auto warnings = [&, cookie = cookie, csrf = csrf] {
    const Answer answer = Send(Head("GET", "/api/status", {}, cookie, csrf));
    EXPECT_EQ(answer.status, 200u);
    return nlohmann::json::parse(answer.body).at("settings_warnings");
  };
  EXPECT_EQ(warnings(), nlohmann::json::array());
  status_.SetSettingsWarnings({"配置文件 a.ini 存成了 UTF-8 编码", "b"});
  EXPECT_EQ(warnings(), nlohmann::json({"配置文件 a.ini 存成了 UTF-8 编码", "b"}));
  status_.SetSettingsWarnings({});
  EXPECT_EQ(warnings(), nlohmann::json::array());
}

TEST(SessionsTest, TheLeastRecentlyUsedEndsAtTheCap) {
  int next = 0;
  Sessions sessions([&] {
    std::string token = "t";  // appended, not "t" + ...: GCC 12 warns wrongly on that form
    token += std::to_string(next++);
    return token;
  });
  SteadyClock::time_point now{};
  const std::string first = sessions.Create(now).cookie;
  const std::string second = sessions.Create(now += std::chrono::seconds(1)).cookie;
  for (std::size_t i = 2; i < Sessions::kMaxSessions; ++i) {
    sessions.Create(now += std::chrono::seconds(1));
  }
  EXPECT_NE(sessions.Find(first, now += std::chrono::seconds(1)), nullptr);  // used again
  sessions.Create(now += std::chrono::seconds(1));
  EXPECT_EQ(sessions.size(), Sessions::kMaxSessions);
  EXPECT_NE(sessions.Find(first, now), nullptr);
  EXPECT_EQ(sessions.Find(second, now), nullptr);
}

TEST(UserQueryTest, RefusesValuesByField) {
  const std::pair<const char*, const char*> cases[] = {
      {"sort=name", "sort"},     {"order=up", "order"}, {"q=12a", "q"},
      {"page=0", "page"},        {"page=-1", "page"},   {"per_page=201", "per_page"},
      {"per_page=", "per_page"}, {"q=%31x", "q"},
  };
  for (const auto& [query, field] : cases) {
    UserQuery parsed;
    const auto error = ParseUserQuery(query, parsed);
    ASSERT_TRUE(error.has_value()) << query;
    EXPECT_EQ(error->field, field) << query;
  }
  UserQuery parsed;
  EXPECT_FALSE(ParseUserQuery("sort=level&order=desc&q=%31&page=2&per_page=200&x=y", parsed));
  EXPECT_EQ(parsed.sort, SortKey::kLevel);
  EXPECT_EQ(parsed.digits, "1");
  EXPECT_EQ(RandomToken().size(), 43u);
}

// Pages are cut from an order sorted only as far as they reach: every page, leaderboard and
// search, asked for in any sequence, equals the same slice of a full sort (value, missing
// values last, ties by QQ number; names that are no number after those that are).
TEST(UserTableTest, PagesInAnyOrderMatchAFullSort) {
  std::vector<UserRow> rows;
  for (int i = 0; i < 40; ++i) {
    UserRow row;
    row.qq = i == 39 ? "x7" : std::to_string(1000 + (i * 37) % 41);
    if (i != 39) row.qq_number = std::stoull(row.qq);
    if (i % 5 != 0) row.experience = (i * 13) % 7 * 10;
    row.total_wage = i % 3 == 0 ? std::nullopt : std::optional<double>(i % 4 * 2.5);
    rows.push_back(row);
  }
  const auto full = [&](SortKey key, bool descending) {
    std::vector<std::string> order;
    std::vector<const UserRow*> sorted;
    for (const UserRow& row : rows) sorted.push_back(&row);
    const auto value = [key](const UserRow* row) -> std::optional<double> {
      if (key == SortKey::kExperience && row->experience) return double(*row->experience);
      if (key == SortKey::kTotalWage) return row->total_wage;
      return std::nullopt;
    };
    const auto qq_before = [](const UserRow* a, const UserRow* b) {
      if (a->qq.size() != b->qq.size()) return a->qq.size() < b->qq.size();
      return a->qq < b->qq;
    };
    std::sort(sorted.begin(), sorted.end(), [&](const UserRow* a, const UserRow* b) {
      if (key == SortKey::kQq) return descending ? qq_before(b, a) : qq_before(a, b);
      if (value(a).has_value() != value(b).has_value()) return value(a).has_value();
      if (value(a) && *value(a) != *value(b)) {
        return descending ? *value(a) > *value(b) : *value(a) < *value(b);
      }
      return qq_before(a, b);
    });
    for (const UserRow* row : sorted) order.push_back(row->qq);
    return order;
  };
  UserTable table(rows);
  for (const SortKey key : {SortKey::kExperience, SortKey::kTotalWage, SortKey::kQq}) {
    for (const bool descending : {true, false}) {
      const std::vector<std::string> expected = full(key, descending);
      // Late pages first, then the front, a leaderboard and a search in between.
      for (const std::int64_t page : {3, 1, 2, 6, 4}) {
        UserQuery query;
        query.sort = key;
        query.descending = descending;
        query.page = page;
        query.per_page = 7;
        const UserTable::Page got = table.Find(query);
        EXPECT_EQ(got.total, rows.size());
        for (std::size_t i = 0; i < got.rows.size(); ++i) {
          const std::size_t at = static_cast<std::size_t>((page - 1) * 7) + i;
          ASSERT_LT(at, expected.size());
          EXPECT_EQ(got.rows[i]->qq, expected[at]) << "page " << page << " row " << i;
        }
        const auto first = static_cast<std::size_t>((page - 1) * 7);
        EXPECT_EQ(got.rows.size(),
                  first < expected.size() ? std::min<std::size_t>(7, expected.size() - first) : 0u);
        if (page == 1) {
          query.digits = "10";
          query.page = 1;
          std::size_t matches = 0;
          for (const std::string& qq : expected) matches += qq.find("10") != std::string::npos;
          EXPECT_EQ(table.Find(query).total, matches);
        }
      }
    }
  }
  const auto top = table.Top(SortKey::kExperience, 3);
  const std::vector<std::string> expected = full(SortKey::kExperience, true);
  ASSERT_EQ(top.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(top[i]->qq, expected[i]);
  UserQuery far;
  far.page = 1'000'000'000;
  far.per_page = 200;
  EXPECT_TRUE(table.Find(far).rows.empty());
  EXPECT_EQ(table.Find(far).total, rows.size());
}

}  // namespace
}  // namespace robothost::webconsole
