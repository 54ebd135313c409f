// The adapter's text handling and settings: GB18030 both ways, CQ-code escaping, flattening of
// both message formats, and the settings file's checks.
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/onebot/config.h"
#include "host/onebot/message_text.h"
#include "host/text/gb18030.h"

namespace {

using nlohmann::json;
using namespace robothost::onebot;
using robothost::Result;
using robothost::text::Gb18030ToUtf8;
using robothost::text::Utf8ToGb18030;

std::string U8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

TEST(OneBotText, Gb18030RoundTripsWhatGbkCannotHold) {
  for (const std::string& text : {U8(u8"汉字"), U8(u8"😀 emoji"), U8(u8"€ ¤ 𠀀"), std::string()}) {
    const std::optional<std::string> gb = Utf8ToGb18030(text);
    ASSERT_TRUE(gb) << text;
    EXPECT_EQ(Gb18030ToUtf8(*gb), text);
  }
  EXPECT_EQ(*Utf8ToGb18030(U8(u8"汉")), "\xBA\xBA");  // GBK characters keep their GBK bytes
  EXPECT_FALSE(Utf8ToGb18030("\xC3"));                // malformed UTF-8 is refused
  EXPECT_FALSE(Utf8ToGb18030("a\xED\xA0\x80"));       // a surrogate is not UTF-8
  // Bytes no GB18030 text holds become U+FFFD, one each, and the rest survives.
  EXPECT_EQ(Gb18030ToUtf8("a\xFF"
                          "b\x81"),
            U8(u8"a\uFFFDb\uFFFD"));
}

TEST(OneBotText, CqEscapingRoundTrips) {
  EXPECT_EQ(EscapeCqText("[a]&b,c"), "&#91;a&#93;&amp;b,c");
  EXPECT_EQ(UnescapeCqText("&#91;a&#93;&amp;b&#44;c&amp;#91;&x"), "[a]&b,c&#91;&x");
  EXPECT_EQ(UnescapeCqText(EscapeCqText("&#91;")), "&#91;");
}

TEST(OneBotText, MessagePlainTextOfBothFormats) {
  struct Case {
    json message;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"@T&#91;123&#93;", "@T[123]"},
      {"a[CQ:face,id=1]&amp;b", "a[CQ:face,id=1]&b"},
      {"[CQ:at,qq=1", "[CQ:at,qq=1"},
      {json::array({{{"type", "text"}, {"data", {{"text", "@T["}}}},
                    {{"type", "text"}, {"data", {{"text", "1]"}}}}}),
       "@T[1]"},
      {json::array({{{"type", "at"}, {"data", {{"qq", "1"}}}},
                    {{"type", "image"}, {"data", {{"file", "a,b]"}}}}}),
       "[CQ:at,qq=1][CQ:image,file=a&#44;b&#93;]"},
      {json::array(), ""},
      {json::array({{{"type", "text"}}}), std::nullopt},
      {json::array({"x"}), std::nullopt},
      {42, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MessagePlainText(c.message), c.text) << c.message.dump();
}

TEST(OneBotConfig, ReadsSettingsAndRefusesMistakes) {
  const Result<Config> parsed = ParseConfig(R"({
      // comments are allowed
      "reverse_ws": {"port": 8080, "path": "/onebot/v11/ws"},
      "operators": [123], "at_sender": true, "log_level": "warning"})");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  const Config& config = *parsed;
  EXPECT_EQ(config.reverse_ws->host, "127.0.0.1");
  EXPECT_EQ(config.reverse_ws->port, 8080);
  EXPECT_TRUE(config.operators.contains(123));
  EXPECT_TRUE(config.at_sender);
  EXPECT_FALSE(config.http_post);
  EXPECT_EQ(config.backup_interval_hours, 24);  // a backup a day unless set
  const Result<Config> no_backups =
      ParseConfig(R"({"reverse_ws": {"port": 1}, "backup_interval_hours": 0})");
  ASSERT_TRUE(no_backups.ok()) << no_backups.message();
  EXPECT_EQ(no_backups->backup_interval_hours, 0);

  // Secrets kept in files: only their names are read here.
  const Result<Config> with_files = ParseConfig(R"({"reverse_ws": {"port": 1},
      "access_token_file": "/etc/t",
      "console": {"listen": "0.0.0.0:8090", "password_file": "/etc/p"}})");
  ASSERT_TRUE(with_files.ok()) << with_files.message();
  EXPECT_EQ(with_files->access_token_file, "/etc/t");
  EXPECT_EQ(with_files->console.password_file, "/etc/p");
  EXPECT_TRUE(with_files->console.password.empty());

  // Forward WebSocket: the URL split, default port and path, back-off defaults and overrides.
  struct ForwardCase {
    const char* json;
    const char* host;
    std::uint16_t port;
    const char* path;
    int initial_ms;
    int max_ms;
  };
  const ForwardCase forward_cases[] = {
      {R"({"forward_ws": {"url": "ws://127.0.0.1:3001"}})", "127.0.0.1", 3001, "/", 1000, 60000},
      {R"({"forward_ws": {"url": "ws://bot.lan/onebot/v11/ws?x=1", "reconnect_initial_ms": 50,
                          "reconnect_max_ms": 50}})",
       "bot.lan", 80, "/onebot/v11/ws?x=1", 50, 50},
  };
  for (const ForwardCase& c : forward_cases) {
    const Result<Config> forward = ParseConfig(c.json);
    ASSERT_TRUE(forward.ok()) << c.json << ": " << forward.message();
    ASSERT_EQ(forward->forward_ws.size(), 1u);
    EXPECT_EQ(forward->forward_ws[0].host, c.host);
    EXPECT_EQ(forward->forward_ws[0].port, c.port);
    EXPECT_EQ(forward->forward_ws[0].path, c.path);
    EXPECT_EQ(forward->forward_ws[0].reconnect_initial_ms, c.initial_ms);
    EXPECT_EQ(forward->forward_ws[0].reconnect_max_ms, c.max_ms);
  }

  // Pacing is on by default; the single-account HTTP settings of old still read as they did.
  EXPECT_EQ(config.send_min_interval_ms, 1000);
  EXPECT_EQ(config.send_jitter_ms, 500);
  const Result<Config> single =
      ParseConfig(R"({"http_post": {"port": 1, "api_url": "http://127.0.0.1:3000"},
                      "bot_name": "x", "send_min_interval_ms": 0, "send_jitter_ms": 0})");
  ASSERT_TRUE(single.ok()) << single.message();
  ASSERT_TRUE(single->http_api);
  EXPECT_EQ(single->http_api->port, 3000);
  EXPECT_TRUE(single->accounts.empty());
  EXPECT_EQ(single->send_min_interval_ms, 0);

  // Several accounts: servers to dial, names and HTTP APIs of their own.
  const Result<Config> several = ParseConfig(R"({
      "forward_ws": [{"url": "ws://127.0.0.1:3001"}, {"url": "ws://127.0.0.1:3002"}],
      "http_post": {"port": 1},
      "accounts": [{"self_id": 10001, "bot_name": "一号", "api_url": "http://127.0.0.1:5701"},
                   {"self_id": 10002, "api_url": "http://127.0.0.1:5702"}]})");
  ASSERT_TRUE(several.ok()) << several.message();
  ASSERT_EQ(several->forward_ws.size(), 2u);
  EXPECT_EQ(several->forward_ws[1].port, 3002);
  EXPECT_FALSE(several->http_api);
  ASSERT_NE(FindAccount(*several, 10001), nullptr);
  EXPECT_EQ(FindAccount(*several, 10001)->bot_name, U8(u8"一号"));
  EXPECT_EQ(FindAccount(*several, 10002)->http_api->port, 5702);
  EXPECT_EQ(FindAccount(*several, 10003), nullptr);

  // The host's commands: a new trigger, or false or "" for off; the rest keep their default.
  const Result<Config> hosted = ParseConfig(R"({"reverse_ws": {"port": 1},
      "host_commands": {"leaderboard": "@榜单", "my_rank": false, "wage_leaderboard": ""}})");
  ASSERT_TRUE(hosted.ok()) << hosted.message();
  EXPECT_EQ(hosted->host_commands.triggers,
            (std::map<std::string, std::string, std::less<>>{
                {"leaderboard", U8(u8"@榜单")}, {"my_rank", ""}, {"wage_leaderboard", ""}}));
  EXPECT_TRUE(config.host_commands.triggers.empty());

  const char* const bad[] = {
      "{",
      "[]",
      "{}",                                                  // no transport
      R"({"reverse_ws": {"port": 70000}})",                  // port out of range
      R"({"reverse_ws": {"path": "/x"}})",                   // no port
      R"({"reverse_ws": {"port": 1, "path": "x"}})",         // path without /
      R"({"reverse_ws": {"port": 1}, "acess_token": "t"})",  // misspelt key
      R"({"http_post": {"port": 1}})",                       // no api_url
      R"({"reverse_ws": {"port": 1}, "operators": ["1"]})",
      R"({"reverse_ws": {"port": 1}, "log_level": "loud"})",
      R"({"reverse_ws": {"port": 1}, "quick_reply_timeout_ms": -1})",
      R"({"forward_ws": {}})",                            // no url
      R"({"forward_ws": {"url": "wss://example.org"}})",  // only ws://
      R"({"forward_ws": {"url": "ws://:3001"}})",         // no host
      R"({"forward_ws": {"url": "ws://h:0"}})",           // port out of range
      R"({"forward_ws": {"url": "ws://h:3x"}})",          // port not a number
      R"({"forward_ws": {"url": "ws://h", "reconnect_initial_ms": 0}})",
      R"({"forward_ws": {"url": "ws://h", "reconnect_initial_ms": 5000,
                         "reconnect_max_ms": 1000}})",     // cap below the start
      R"({"forward_ws": {"url": "ws://h", "retry": 1}})",  // misspelt key
      R"({"forward_ws": [{"url": "ws://h"}, 3]})",         // not an object
      R"({"reverse_ws": {"port": 1}, "send_min_interval_ms": -1})",
      R"({"reverse_ws": {"port": 1}, "send_jitter_ms": "500"})",
      R"({"reverse_ws": {"port": 1}, "max_queued_replies": 0})",
      R"({"reverse_ws": {"port": 1}, "backup_interval_hours": -1})",
      R"({"reverse_ws": {"port": 1}, "backup_interval_hours": 1.5})",
      R"({"reverse_ws": {"port": 1}, "accounts": {"self_id": 1}})",       // not an array
      R"({"reverse_ws": {"port": 1}, "accounts": [{"bot_name": "x"}]})",  // no self_id
      R"({"reverse_ws": {"port": 1}, "accounts": [{"self_id": 1}, {"self_id": 1}]})",
      R"({"reverse_ws": {"port": 1}, "accounts": [{"self_id": 1, "name": "x"}]})",
      R"({"reverse_ws": {"port": 1}, "accounts": [{"self_id": 1, "api_url": "ws://h"}]})",
      R"({"http_post": {"port": 1}, "accounts": [{"self_id": 1}]})",  // no API anywhere
      R"({"http_post": {"port": 1, "api_url": "ftp://h"}})",
      R"({"reverse_ws": {"port": 1}, "host_commands": ["leaderboard"]})",
      R"({"reverse_ws": {"port": 1}, "host_commands": {"leaderboard": true}})",
      R"({"reverse_ws": {"port": 1}, "host_commands": {"leaderboard": 1}})",
      R"({"reverse_ws": {"port": 1}, "host_commands": {"ranking": "@x"}})",  // no such command
      // A secret given twice: which one the operator meant is not ours to guess.
      R"({"reverse_ws": {"port": 1}, "access_token": "t", "access_token_file": "/t"})",
      R"({"reverse_ws": {"port": 1},
          "console": {"listen": "127.0.0.1:0", "password": "p", "password_file": "/p"}})",
  };
  for (const char* text : bad) {
    const Result<Config> refused = ParseConfig(text);
    EXPECT_FALSE(refused.ok()) << text;
    EXPECT_FALSE(refused.message().empty()) << text;
  }
}

// The operator reads the message of the first mistake in the file, whatever else is wrong after
// it: the one in the earlier field, the account's own prefix, the console's address.
TEST(OneBotConfig, ReportsTheFirstMistakeFound) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {"{", "配置文件不是有效的 JSON"},
      {R"({"reverse_ws": {"port": 1}, "acess_token": "t", "bot_name": 1})",
       "未知的配置项 acess_token"},
      {R"({"reverse_ws": {"port": 1, "host": 2}, "bot_name": 1})", "配置项 host 应当是字符串"},
      {R"({"reverse_ws": {"port": "1"}, "forward_ws": {"url": "x"}})",
       "配置项 port 应当是 0 到 65535 之间的整数"},
      {R"({"reverse_ws": {"port": 1}, "send_jitter_ms": -1, "log_level": "loud"})",
       "配置项 send_jitter_ms 应当是 0 到 600000 之间的整数"},
      {R"({"reverse_ws": {"port": 1}, "accounts": [{"self_id": 1, "bot_name": 2}]})",
       "accounts[]：配置项 bot_name 应当是字符串"},
      {R"({"reverse_ws": {"port": 1}, "console": {"listen": ""}})",
       "配置项 console.listen 必须填写，形如 127.0.0.1:8090"},
      {R"({"reverse_ws": {"port": 1}, "log_level": "loud", "operators": [0]})",
       "配置项 log_level 应当是 debug、info、warning 或 error"},
      {R"({"operators": "1"})", "配置项 operators 应当是 QQ 号的数组"},
  };
  for (const Case& c : cases) {
    const Result<Config> refused = ParseConfig(c.json);
    ASSERT_FALSE(refused.ok()) << c.json;
    EXPECT_EQ(refused.message(), c.message) << c.json;
  }
}

}  // namespace
