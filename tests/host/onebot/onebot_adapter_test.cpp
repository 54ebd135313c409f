// The OneBot adapter end to end: the real robothost in onebot mode with the real plugin,
// driven by our own OneBot peer over loopback WebSocket and HTTP.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "adapter_process.h"
#include "child_process.h"
#include "host/nickname/nickname_service.h"
#include "host/text/gbk.h"
#include "http_test_server.h"
#include "onebot_peer.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using onebot_test::ApiCall;
using onebot_test::HttpPeer;
using onebot_test::PeerState;
using onebot_test::WsPeer;
using onebot_test::WsServerPeer;
using test_support::StopRequest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// UTF-8 text from a u8 literal.
std::string U8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

constexpr std::int64_t kGroup = 5550001;
constexpr std::int64_t kOwner = 20001;
constexpr std::int64_t kAdmin = 20002;
constexpr std::int64_t kMember = 20003;

// A group message event; `message` is a string (CQ codes) or an array of segments.
json GroupEvent(const json& message, std::int64_t user = kMember,
                const std::string& role = "member", const std::string& card = U8(u8"小红")) {
  json event = {
      {"time", 1700000000},
      {"self_id", 10000},
      {"post_type", "message"},
      {"message_type", "group"},
      {"sub_type", "normal"},
      {"message_id", 1},
      {"group_id", kGroup},
      {"user_id", user},
      {"message", message},
      {"raw_message", message.is_string() ? message.get<std::string>() : std::string()},
      {"font", 0},
      {"sender", {{"user_id", user}, {"nickname", "nick"}, {"card", card}, {"role", role}}}};
  return event;
}

json TextSegment(const std::string& text) { return {{"type", "text"}, {"data", {{"text", text}}}}; }

// robothost in onebot mode from a copy of this build's run directory, stopped at the end.
class AdapterProcess : public onebot_test::AdapterProcess {
 public:
  explicit AdapterProcess(const json& config)
      : onebot_test::AdapterProcess(std::getenv("CQP_BUILD_DIR"), ROBOTHOST_EXECUTABLE_SUFFIX,
                                    config) {
    EXPECT_TRUE(complete()) << "the plugin, robothost or cqapi is not built";
  }

  // Stops the adapter the way an operator does and expects a clean end: exit code 0, the plugin
  // unloaded, within `limit`. Where such a request cannot be delivered (under Wine) there is
  // nothing to check; the process is killed when the test ends.
  void ExpectCleanStop(StopRequest request, std::chrono::milliseconds limit = 10s) {
    if (!test_support::StopRequestsCanBeDelivered()) return;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Stop(request), 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - start, limit);
    EXPECT_NE(Log().find(U8(u8"插件已卸载")), std::string::npos) << Log();
  }
};

// Sends unpaced unless a test is about pacing.
json WsConfig(const std::string& token = "") {
  return {{"reverse_ws", {{"host", "127.0.0.1"}, {"port", 0}, {"path", "/onebot/v11/ws"}}},
          {"access_token", token},
          {"send_min_interval_ms", 0},
          {"send_jitter_ms", 0},
          {"log_level", "debug"}};
}

class OneBotWs : public ::testing::Test {
 protected:
  void StartAdapter(const json& config = WsConfig()) {
    adapter_.emplace(config);
    port_ = adapter_->Start("reverse_ws");
    ASSERT_NE(port_, 0) << adapter_->Log();
  }
  int Connect(WsPeer& peer, const std::string& token = "") {
    return peer.Connect(port_, "/onebot/v11/ws", token);
  }
  // The messages sent to the group so far, after waiting for `count` of them.
  std::vector<std::string> Sent(std::size_t count) {
    std::vector<std::string> messages;
    for (const ApiCall& call : state_.WaitFor("send_group_msg", count)) {
      EXPECT_EQ(call.params.value("group_id", std::int64_t{0}), kGroup);
      messages.push_back(call.params.value("message", std::string()));
    }
    return messages;
  }

  PeerState state_;
  std::optional<AdapterProcess> adapter_;
  std::uint16_t port_ = 0;
};

const std::string kMenuStart = U8(u8"bot为你查询Morvel宠物系统的相关功能：\n     ①：@喂养");

TEST_F(OneBotWs, GroupMessagesInBothFormatsGetReplies) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  // The bot's own message (user_id is self_id), as Lagrange.OneBot may report it: never answered.
  peer.Send(GroupEvent(U8(u8"@命令表"), 10000));
  // String format; [cqname] comes from get_login_info, [enter] is a line break.
  peer.Send(GroupEvent(U8(u8"@命令表")));
  // Array format, a parameter with an emoji (outside GBK) and brackets that must go out escaped.
  peer.Send(GroupEvent(json::array(
      {TextSegment(U8(u8"@简-繁[")), TextSegment(U8(u8"汉字😀[x]&")), TextSegment("]")})));
  // String format with CQ escapes in the text: "@繁-简[" written by a user is "&#91;" on the wire.
  peer.Send(GroupEvent(U8(u8"@繁-简&#91;漢字&#93;")));
  // Not a trigger, and an image segment that no trigger matches inside.
  peer.Send(GroupEvent(U8(u8"你好")));
  peer.Send(GroupEvent(json::array({{{"type", "image"}, {"data", {{"file", "a.jpg"}}}}})));
  const std::vector<std::string> sent = Sent(3);
  ASSERT_EQ(sent.size(), 3u) << adapter_->Log();
  EXPECT_TRUE(sent[0].starts_with(kMenuStart)) << sent[0];
  EXPECT_NE(sent[1].find(U8(u8"漢字😀&#91;x&#93;&amp;")), std::string::npos) << sent[1];
  EXPECT_NE(sent[2].find(U8(u8"汉字")), std::string::npos) << sent[2];
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), 3u);
  EXPECT_EQ(state_.Calls("send_group_msg")[0].params.value("auto_escape", true), false);
}

TEST_F(OneBotWs, KickPolicyTable) {
  state_.roles = {{kOwner, "owner"}, {kAdmin, "admin"}, {kMember, "member"}, {10000, "admin"}};
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  struct Case {
    const char* caller;
    std::int64_t caller_id;
    std::int64_t target;
    bool kicked;
  };
  const Case cases[] = {
      {"owner", kOwner, kOwner, false},    {"owner", kOwner, kAdmin, true},
      {"owner", kOwner, kMember, true},    {"owner", kOwner, 10000, false},
      {"admin", kAdmin, kOwner, false},    {"admin", kAdmin, kAdmin, false},
      {"admin", kAdmin, kMember, true},    {"admin", kAdmin, 10000, false},
      {"member", kMember, kOwner, false},  {"member", kMember, kAdmin, false},
      {"member", kMember, kMember, false}, {"member", kMember, 10000, false},
  };
  for (const Case& c : cases) {
    peer.Send(GroupEvent("@T&#91;" + std::to_string(c.target) + "&#93;", c.caller_id, c.caller,
                         c.caller));
  }
  // Not a number, and not in the group: refused without a kick.
  peer.Send(GroupEvent(U8(u8"@T&#91;张三&#93;"), kOwner, "owner", "owner"));
  peer.Send(GroupEvent("@T&#91;99999&#93;", kOwner, "owner", "owner"));
  const std::vector<std::string> sent = Sent(std::size(cases) + 2);
  ASSERT_EQ(sent.size(), std::size(cases) + 2) << adapter_->Log();
  std::vector<std::int64_t> expected_kicks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string success = c.caller + U8(u8"，T人成功，被T人：") + std::to_string(c.target);
    const std::string refused =
        c.caller + U8(u8"，没有踢出 ") + std::to_string(c.target) + U8(u8"：");
    EXPECT_TRUE(sent[i].starts_with(c.kicked ? success : refused))
        << c.caller << " -> " << c.target << ": " << sent[i];
    if (c.kicked) expected_kicks.push_back(c.target);
  }
  EXPECT_TRUE(sent[12].starts_with(U8(u8"owner，没有踢出 张三："))) << sent[12];
  EXPECT_TRUE(sent[13].starts_with(U8(u8"owner，没有踢出 99999："))) << sent[13];
  std::vector<std::int64_t> kicks;
  for (const ApiCall& call : state_.Calls("set_group_kick")) {
    EXPECT_EQ(call.params.value("group_id", std::int64_t{0}), kGroup);
    kicks.push_back(call.params.value("user_id", std::int64_t{0}));
  }
  EXPECT_EQ(kicks, expected_kicks);
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"已拒绝")));
}

TEST_F(OneBotWs, OperatorMayKickAnAdminButNeverTheOwner) {
  state_.roles = {{kOwner, "owner"}, {kAdmin, "admin"}, {kMember, "member"}};
  json config = WsConfig();
  config["operators"] = {kMember};
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(GroupEvent("@T&#91;" + std::to_string(kAdmin) + "&#93;", kMember, "member", "op"));
  peer.Send(GroupEvent("@T&#91;" + std::to_string(kOwner) + "&#93;", kMember, "member", "op"));
  const std::vector<std::string> sent = Sent(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].starts_with(U8(u8"op，T人成功"))) << sent[0];
  EXPECT_TRUE(sent[1].starts_with(U8(u8"op，没有踢出"))) << sent[1];
  ASSERT_EQ(state_.Calls("set_group_kick").size(), 1u);
}

TEST_F(OneBotWs, WrongTokenIsRefusedAndTheRightOneAccepted) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(WsConfig("s3cret")));
  for (const std::string& token : {std::string(), std::string("wrong"), std::string("s3cret!")}) {
    WsPeer peer(state_);
    EXPECT_NE(Connect(peer, token), 101) << token;
  }
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"access_token 不对")));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer, "s3cret"), 101);
  peer.Send(GroupEvent(U8(u8"@命令表")));
  EXPECT_EQ(Sent(1).size(), 1u);
}

TEST_F(OneBotWs, MalformedInputIsSkippedAndTheConnectionStays) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.SendText("{not json");
  peer.SendText("[1,2,3]");
  peer.Send(json{{"post_type", "message"}, {"message_type", "group"}, {"message", "@x"}});
  json bad_message = GroupEvent(U8(u8"@命令表"));
  bad_message["message"] = 42;
  bad_message.erase("raw_message");
  peer.Send(bad_message);
  peer.Send(json{{"post_type", "meta_event"}, {"meta_event_type", "heartbeat"}});
  peer.Send(GroupEvent(U8(u8"@命令表")));
  const std::vector<std::string> sent = Sent(1);
  ASSERT_EQ(sent.size(), 1u) << adapter_->Log();
  EXPECT_TRUE(sent[0].starts_with(kMenuStart));
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"不是有效的 JSON")));
}

TEST_F(OneBotWs, SplitEventAndApiConnectionsWork) {
  // go-cqhttp with separate api/event URLs and Lagrange.OneBot without UseUniversalClient open one
  // connection per role: replies to the events of one go out on the other.
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  PeerState event_state;
  WsPeer events(event_state);
  ASSERT_EQ(events.Connect(port_, "/onebot/v11/ws", "", "Event"), 101);
  // No API connection yet: the reply cannot go out, and says so in the log.
  events.Send(GroupEvent(U8(u8"@命令表")));
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"没有 X-Client-Role 为 API 的"))) << adapter_->Log();
  WsPeer api(state_);
  ASSERT_EQ(api.Connect(port_, "/onebot/v11/ws", "", "API"), 101);
  events.Send(GroupEvent(U8(u8"@命令表")));
  const std::vector<std::string> sent = Sent(1);
  ASSERT_EQ(sent.size(), 1u) << adapter_->Log();
  EXPECT_TRUE(sent[0].starts_with(kMenuStart));
  EXPECT_TRUE(event_state.Calls("send_group_msg").empty());
  // Any other role is refused.
  WsPeer other(state_);
  EXPECT_NE(other.Connect(port_, "/onebot/v11/ws", "", "Observer"), 101);
  EXPECT_TRUE(
      adapter_->WaitForLog(U8(u8"X-Client-Role 只能是 Universal、API 或 Event，收到 Observer")));
}

TEST_F(OneBotWs, DroppedConnectionIsReplacedByTheNextOne) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  {
    WsPeer first(state_);
    ASSERT_EQ(Connect(first), 101);
    first.Drop();
  }
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"连接")));
  WsPeer second(state_);
  ASSERT_EQ(Connect(second), 101);
  second.Send(GroupEvent(U8(u8"@命令表")));
  EXPECT_EQ(Sent(1).size(), 1u) << adapter_->Log();
}

TEST_F(OneBotWs, StopsCleanlyOnSignals) {
  if (!test_support::StopRequestsCanBeDelivered()) {
    GTEST_SKIP() << "Wine cannot send console control events to another process";
  }
  for (const StopRequest request : {StopRequest::kTerminate, StopRequest::kInterrupt}) {
    ASSERT_NO_FATAL_FAILURE(StartAdapter());
    WsPeer peer(state_);
    ASSERT_EQ(Connect(peer), 101);
    adapter_->ExpectCleanStop(request);
    EXPECT_TRUE(peer.WaitClosed(5s));
  }
}

// ---- Forward WebSocket ----

class OneBotForward : public ::testing::Test {
 protected:
  json ForwardConfig(std::uint16_t port, const std::string& token, int initial_ms, int max_ms) {
    return {{"forward_ws",
             {{"url", "ws://127.0.0.1:" + std::to_string(port) + "/onebot/v11/ws"},
              {"reconnect_initial_ms", initial_ms},
              {"reconnect_max_ms", max_ms}}},
            {"access_token", token},
            {"send_min_interval_ms", 0},
            {"send_jitter_ms", 0},
            {"log_level", "debug"}};
  }
  void StartAdapter(const json& config) {
    adapter_.emplace(config);
    ASSERT_NE(adapter_->Start("forward_ws"), 0) << adapter_->Log();
  }
  // Sends the menu trigger and waits for the reply that makes `total` replies so far.
  void ExpectReply(WsServerPeer& server, std::size_t total) {
    server.Send(GroupEvent(U8(u8"@命令表")));
    const std::vector<ApiCall> sent = state_.WaitFor("send_group_msg", total);
    ASSERT_EQ(sent.size(), total) << adapter_->Log();
    EXPECT_TRUE(sent.back().params.value("message", std::string()).starts_with(kMenuStart));
  }
  // The gaps between consecutive handshake requests, in milliseconds.
  static std::vector<long long> Gaps(const std::vector<WsServerPeer::Attempt>& attempts) {
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < attempts.size(); ++i) {
      gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i].when -
                                                                           attempts[i - 1].when)
                         .count());
    }
    return gaps;
  }
  std::size_t LogCount(const std::string& text) { return adapter_->LogCount(text); }

  PeerState state_;
  std::optional<AdapterProcess> adapter_;
};

TEST_F(OneBotForward, RepliesOverItsConnectionAndComesBackAfterDropsAndOutages) {
  WsServerPeer server(state_, "");
  const std::uint16_t port = server.Listen();
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(StartAdapter(ForwardConfig(port, "", 200, 1600)));
  ASSERT_TRUE(server.WaitForOpen(1, 5s)) << adapter_->Log();
  ASSERT_NO_FATAL_FAILURE(ExpectReply(server, 1));
  // get_login_info and send_group_msg went over the same connection.
  EXPECT_EQ(state_.Calls("get_login_info").size(), 1u);

  // Dropped: the adapter dials again after the first delay and events flow again.
  server.Drop();
  ASSERT_TRUE(server.WaitForOpen(2, 5s)) << adapter_->Log();
  ASSERT_NO_FATAL_FAILURE(ExpectReply(server, 2));

  // Down for a while: refused dials back off with growing delays, then the server returns on
  // the same port and the adapter finds it.
  server.Shutdown();
  const auto down = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(server.Listen(port), port);
  ASSERT_TRUE(server.WaitForOpen(3, 5s)) << adapter_->Log();
  EXPECT_LT(std::chrono::steady_clock::now() - down, 5500ms);
  ASSERT_NO_FATAL_FAILURE(ExpectReply(server, 3));
  // 200, 400, 800 ms (each within a fifth) fit in the outage: at least three refused dials.
  EXPECT_GE(LogCount(U8(u8"正向 WebSocket 连接失败")), 3u) << adapter_->Log();
  EXPECT_GE(LogCount(U8(u8"正向 WebSocket 连接断开")), 2u) << adapter_->Log();
  adapter_->ExpectCleanStop(StopRequest::kTerminate);
}

TEST_F(OneBotForward, WrongTokenIsRefusedAndRetriedWithGrowingDelaysUntilStopped) {
  // Refused at the handshake, or accepted and then refused by a message: a connection that never
  // got an event does not count as a success, so the delays grow either way.
  struct Case {
    WsServerPeer::TokenRefusal refusal;
    int status;
    std::string logged;
  };
  const Case cases[] = {
      {WsServerPeer::TokenRefusal::kAtHandshake, 401, "HTTP 401"},
      {WsServerPeer::TokenRefusal::kAfterAccepting, 1403, U8(u8"[WARN] OneBot 实现报告错误")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WsServerPeer server(state_, "right", c.refusal);
    const std::uint16_t port = server.Listen();
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(StartAdapter(ForwardConfig(port, "wrong", 150, 1000)));
    // Dials at about 0, 150, 450, 1050, 2050 ms: the delays double up to the cap.
    const std::vector<WsServerPeer::Attempt> attempts = server.WaitForAttempts(5, 8s);
    ASSERT_GE(attempts.size(), 5u) << adapter_->Log();
    for (const WsServerPeer::Attempt& attempt : attempts) EXPECT_EQ(attempt.status, c.status);
    const std::vector<long long> gaps = Gaps(attempts);
    EXPECT_GE(gaps[0], 100) << adapter_->Log();
    EXPECT_GT(gaps[1], gaps[0]);
    EXPECT_GT(gaps[2], gaps[1]);
    EXPECT_GE(gaps[3], 700);   // capped at 1000 ms, less a fifth
    EXPECT_LE(gaps[3], 2500);  // and not beyond the cap, with room for a slow machine
    EXPECT_NE(adapter_->Log().find(c.logged), std::string::npos) << adapter_->Log();
    // A stop while waiting to redial ends the loop and the process at once.
    adapter_->ExpectCleanStop(StopRequest::kInterrupt, 3s);
  }
}

// ---- HTTP POST ----

class OneBotHttp : public ::testing::Test {
 protected:
  json HttpConfig(const std::string& secret = "") {
    return {{"http_post",
             {{"host", "127.0.0.1"},
              {"port", 0},
              {"path", "/onebot"},
              {"api_url", "http://127.0.0.1:" + std::to_string(api_.api_port())}}},
            {"secret", secret},
            {"access_token", "tok"},
            {"quick_reply_timeout_ms", 400},
            {"send_min_interval_ms", 0},
            {"send_jitter_ms", 0},
            {"log_level", "debug"}};
  }
  void StartAdapter(const json& config) {
    adapter_.emplace(config);
    port_ = adapter_->Start("http_post");
    ASSERT_NE(port_, 0) << adapter_->Log();
  }
  HttpPeer::PostResult Post(const json& event, const std::string& secret = "") {
    const std::string body = event.dump();
    return HttpPeer::PostEvent(port_, "/onebot", body,
                               secret.empty() ? std::string() : onebot_test::Sign(secret, body));
  }

  PeerState state_;
  HttpPeer api_{state_};
  std::optional<AdapterProcess> adapter_;
  std::uint16_t port_ = 0;
};

TEST_F(OneBotHttp, QuickOperationRepliesInBothFormats) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(HttpConfig()));
  for (const json& message : {json(U8(u8"@命令表")), json::array({TextSegment(U8(u8"@命令表"))})}) {
    const HttpPeer::PostResult result = Post(GroupEvent(message));
    ASSERT_EQ(result.status, 200) << adapter_->Log();
    const json body = json::parse(result.body);
    EXPECT_TRUE(body["reply"].get<std::string>().starts_with(kMenuStart)) << result.body;
    EXPECT_EQ(body["at_sender"], false);
    EXPECT_EQ(body["auto_escape"], false);
  }
  // Not a trigger: answered at once with nothing to do.
  const HttpPeer::PostResult chatter = Post(GroupEvent(U8(u8"你好")));
  EXPECT_EQ(chatter.status, 204);
  EXPECT_LT(chatter.elapsed, 300ms);
  // [cqname] was learnt through the HTTP API, with the access token.
  ASSERT_EQ(state_.Calls("get_login_info").size(), 1u);
  EXPECT_EQ(api_.api_authorizations().at(0), "Bearer tok");
}

TEST_F(OneBotHttp, BadSignaturesAndMalformedBodiesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(HttpConfig("key")));
  const std::string body = GroupEvent(U8(u8"@命令表")).dump();
  struct Case {
    std::string body;
    std::string signature;
    int status;
  };
  const Case cases[] = {
      {body, "", 403},
      {body, onebot_test::Sign("other", body), 403},
      {body, onebot_test::Sign("key", body + " "), 403},
      {"{oops", onebot_test::Sign("key", "{oops"), 400},
      {R"({"post_type":"message","message_type":"group"})",
       onebot_test::Sign("key", R"({"post_type":"message","message_type":"group"})"), 400},
      {body, onebot_test::Sign("key", body), 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HttpPeer::PostEvent(port_, "/onebot", c.body, c.signature).status, c.status)
        << c.body << " " << c.signature;
  }
  EXPECT_EQ(HttpPeer::PostEvent(port_, "/elsewhere", body, onebot_test::Sign("key", body)).status,
            404);
  // A trailing slash is the same path.
  EXPECT_EQ(HttpPeer::PostEvent(port_, "/onebot/", body, onebot_test::Sign("key", body)).status,
            200);
}

TEST_F(OneBotHttp, NoTimeForQuickOperationsSendsEveryReplyThroughTheApi) {
  // For implementations that ignore the answer to a post (Lagrange.OneBot): the answer is always
  // empty and at once, and replies take the HTTP API.
  json config = HttpConfig();
  config["quick_reply_timeout_ms"] = 0;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  for (int i = 0; i < 3; ++i) {
    const HttpPeer::PostResult result = Post(GroupEvent(U8(u8"@命令表")));
    EXPECT_EQ(result.status, 204) << i;
    EXPECT_EQ(result.body, "") << i;
  }
  const std::vector<ApiCall> sent = state_.WaitFor("send_group_msg", 3);
  ASSERT_EQ(sent.size(), 3u) << adapter_->Log();
  for (const ApiCall& call : sent) {
    EXPECT_TRUE(call.params["message"].get<std::string>().starts_with(kMenuStart));
  }
}

TEST_F(OneBotHttp, SlowPluginCallDoesNotHoldUpOtherEvents) {
  // The nickname lookup asks a service that takes 3 s to answer.
  test_support::LoopbackHttpServer slow([](const std::string&) {
    std::this_thread::sleep_for(3000ms);
    return test_support::ScriptedResponse{
        test_support::HttpResponse("200 OK",
                                   "portraitCallBack({\"123\":[\"x\",0,\"\",0,\"nick\",0]})"),
        0};
  });
  ASSERT_NO_FATAL_FAILURE(StartAdapter(HttpConfig()));
  // A Unicode path: the file's name is not ASCII.
  std::ofstream(adapter_->dir() / "config" / fs::path(u8"昵称服务.ini"), std::ios::binary)
      << robothost::text::Utf8ToGbk("[昵称服务]\r\n地址=" + slow.Address() + "\r\n").text;
  const HttpPeer::PostResult lookup = Post(GroupEvent(U8(u8"@获取&#91;123&#93;")));
  EXPECT_EQ(lookup.status, 204);
  EXPECT_LT(lookup.elapsed, 1000ms);
  for (int i = 0; i < 3; ++i) {
    const HttpPeer::PostResult menu = Post(GroupEvent(U8(u8"@命令表")));
    EXPECT_EQ(menu.status, 204) << i;
    EXPECT_LT(menu.elapsed, 1000ms) << i;
  }
  // The replies that missed their quick operation go out through the HTTP API, in order.
  const std::vector<ApiCall> sent = state_.WaitFor("send_group_msg", 4);
  ASSERT_EQ(sent.size(), 4u) << adapter_->Log();
  EXPECT_NE(sent[0].params["message"].get<std::string>().find("123"), std::string::npos);
  for (int i = 1; i < 4; ++i) {
    EXPECT_TRUE(sent[static_cast<std::size_t>(i)].params["message"].get<std::string>().starts_with(
        kMenuStart));
  }
}

// What the plugin replies to @获取 when the nickname service answered `name` for `qq`.
std::string NicknameReply(const std::string& name, const std::string& qq) {
  return U8(u8"你要查询的昵称是：") + name + U8(u8"\n为你寻找的QQ号是：") + qq;
}

TEST_F(OneBotWs, NicknameLookupsAreAnsweredFromGetStrangerInfoAndKept) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  // A first start points config/昵称服务.ini at the adapter's own service.
  std::ifstream setting(adapter_->dir() / "config" / fs::path(u8"昵称服务.ini"), std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(setting), {}};
  EXPECT_NE(written.find("http://127.0.0.1:"), std::string::npos) << written;
  // A name outside GBK comes back in the plugin's GB18030 and reaches the group whole.
  state_.strangers[123] = U8(u8"小龙😀");
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(GroupEvent(U8(u8"@获取&#91;123&#93;")));
  peer.Send(GroupEvent(U8(u8"@获取&#91;123&#93;")));
  // An implementation that does not know the number: an empty nickname.
  peer.Send(GroupEvent(U8(u8"@获取&#91;456&#93;")));
  const std::vector<std::string> sent = Sent(3);
  ASSERT_EQ(sent.size(), 3u) << adapter_->Log();
  EXPECT_NE(sent[0].find(NicknameReply(U8(u8"小龙😀"), "123")), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find(NicknameReply(U8(u8"小龙😀"), "123")), std::string::npos) << sent[1];
  EXPECT_NE(sent[2].find(NicknameReply("", "456")), std::string::npos) << sent[2];
  // The second answer for 123 came from the names kept.
  const std::vector<ApiCall> asked = state_.Calls("get_stranger_info");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].params.value("user_id", std::int64_t{0}), 123);
  EXPECT_EQ(asked[1].params.value("user_id", std::int64_t{0}), 456);
}

TEST_F(OneBotWs, ASilentImplementationGetsTheEmptyNicknameBeforeThePluginGivesUp) {
  // The API's own timeout is longer than the plugin's 30 s: the service's deadline decides.
  json config = WsConfig();
  config["api_timeout_ms"] = 60000;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  state_.unanswered = {"get_stranger_info"};
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  const auto start = std::chrono::steady_clock::now();
  peer.Send(GroupEvent(U8(u8"@获取&#91;123&#93;")));
  const std::vector<ApiCall> sent = state_.WaitFor("send_group_msg", 1, 20s);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(sent.size(), 1u) << adapter_->Log();
  EXPECT_NE(sent[0].params.value("message", std::string()).find(NicknameReply("", "123")),
            std::string::npos)
      << sent[0].params.dump();
  EXPECT_GE(elapsed, robothost::nickname::kLookupDeadline);
  EXPECT_LT(elapsed, robothost::nickname::kLookupDeadline + 5s);
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"的昵称，回答了空昵称"))) << adapter_->Log();
}

// ---- Field faults, load and hostile peers ----

using onebot_test::SendRaw;

json WithoutSender(json event) {
  event.erase("sender");
  return event;
}

TEST_F(OneBotWs, IdsSentAsDecimalStringsAreAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  json event = GroupEvent(U8(u8"@命令表"));
  event["group_id"] = std::to_string(kGroup);
  event["user_id"] = "2233445566";
  event["self_id"] = "10000";
  peer.Send(event);
  // Not a number at all: refused with a log line.
  event["group_id"] = "55x";
  peer.Send(event);
  ASSERT_EQ(Sent(1).size(), 1u) << adapter_->Log();
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"群消息的 group_id 缺失或不是有效的号码：\"55x\"")))
      << adapter_->Log();
}

TEST_F(OneBotWs, LowerCaseSchemeIsAccepted) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(WsConfig("s3cret")));
  for (const std::string scheme : {"bearer", "BEARER", "token"}) {
    const onebot_test::RawExchange exchange = SendRaw(
        port_,
        "GET /onebot/v11/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Authorization: " +
            scheme + " s3cret\r\n\r\n",
        300ms);
    EXPECT_TRUE(exchange.received.starts_with("HTTP/1.1 101"))
        << scheme << ": " << exchange.received;
  }
}

TEST_F(OneBotWs, BotsOwnMessageWithoutSelfIdIsNotAnswered) {
  // The connection's X-Self-ID (10000) names the bot when the event does not.
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  json own = GroupEvent(U8(u8"@命令表"), 10000);
  own.erase("self_id");
  peer.Send(own);
  json other = GroupEvent(U8(u8"@命令表"));
  other.erase("self_id");
  peer.Send(other);
  ASSERT_EQ(Sent(1).size(), 1u) << adapter_->Log();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), 1u) << adapter_->Log();
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"机器人自己发的消息")));
}

TEST_F(OneBotWs, EventsOnAnApiConnectionAreIgnored) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer api(state_);
  ASSERT_EQ(api.Connect(port_, "/onebot/v11/ws", "", "API"), 101);
  api.Send(GroupEvent(U8(u8"@命令表")));
  api.Send(GroupEvent(U8(u8"@命令表")));
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"发来了事件，已忽略"))) << adapter_->Log();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(state_.Calls("send_group_msg").empty());
  EXPECT_EQ(adapter_->LogCount(U8(u8"发来了事件，已忽略")), 1u);  // logged once
}

TEST_F(OneBotWs, FailedMemberLookupIsNotReportedAsAbsence) {
  state_.roles = {{kOwner, "owner"}, {kMember, "member"}};
  json config = WsConfig();
  config["api_timeout_ms"] = 300;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  struct Case {
    json answer;  // the answer to get_group_member_info; null: never answered
    std::string reason;
  };
  const Case cases[] = {
      {{{"status", "failed"}, {"retcode", 200}, {"wording", "internal error"}},
       U8(u8"查询群成员信息失败")},
      {nullptr, U8(u8"查询群成员信息失败")},
      {{{"status", "failed"}, {"retcode", 100}, {"wording", "member not found"}},
       U8(u8"群里没有这个成员")},
  };
  std::size_t total = 0;
  for (const Case& c : cases) {
    state_.answers.erase("get_group_member_info");
    state_.unanswered.clear();
    if (c.answer.is_null()) {
      state_.unanswered.push_back("get_group_member_info");
    } else {
      state_.answers["get_group_member_info"] = c.answer;
    }
    peer.Send(GroupEvent("@T&#91;" + std::to_string(kMember) + "&#93;", kOwner, "owner", "owner"));
    const std::vector<std::string> sent = Sent(++total);
    ASSERT_EQ(sent.size(), total) << adapter_->Log();
    EXPECT_NE(sent.back().find(c.reason), std::string::npos) << sent.back();
  }
  EXPECT_TRUE(state_.Calls("set_group_kick").empty());
}

TEST_F(OneBotWs, AtSenderWorksWithAutoEscape) {
  json config = WsConfig();
  config["at_sender"] = true;
  config["auto_escape"] = true;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(GroupEvent(U8(u8"@简-繁[汉[x]]")));
  const std::vector<ApiCall> sent = state_.WaitFor("send_group_msg", 1);
  ASSERT_EQ(sent.size(), 1u) << adapter_->Log();
  const json& message = sent[0].params["message"];
  ASSERT_TRUE(message.is_array()) << message.dump();
  EXPECT_EQ(message[0], (json{{"type", "at"}, {"data", {{"qq", std::to_string(kMember)}}}}));
  EXPECT_NE(message[1]["data"]["text"].get<std::string>().find(U8(u8"漢")), std::string::npos);
}

TEST_F(OneBotWs, MissingSenderIsLookedUpForName) {
  state_.answers["get_group_member_info"] = {
      {"status", "ok"},
      {"retcode", 0},
      {"data", {{"card", U8(u8"小白")}, {"nickname", "n"}, {"role", "member"}}}};
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(WithoutSender(GroupEvent(U8(u8"@喂养"))));
  peer.Send(WithoutSender(GroupEvent(U8(u8"@查询"))));
  const std::vector<std::string> sent = Sent(2);
  ASSERT_EQ(sent.size(), 2u) << adapter_->Log();
  EXPECT_TRUE(sent[0].starts_with(U8(u8"小白，"))) << sent[0];
  EXPECT_NE(sent[1].find(U8(u8"小白，")), std::string::npos) << sent[1];
  // Kept once known: a later message asks nothing.
  const std::size_t lookups = state_.Calls("get_group_member_info").size();
  EXPECT_GE(lookups, 1u);
  peer.Send(WithoutSender(GroupEvent(U8(u8"@查询"))));
  ASSERT_EQ(Sent(3).size(), 3u);
  EXPECT_EQ(state_.Calls("get_group_member_info").size(), lookups);
}

TEST_F(OneBotWs, RepliesDoNotWaitForEachOthersAnswers) {
  // An implementation that never answers send_group_msg: each reply waits only for its own
  // deadline, never the next message.
  state_.unanswered = {"send_group_msg"};
  json config = WsConfig();
  config["api_timeout_ms"] = 3000;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) peer.Send(GroupEvent(U8(u8"@命令表")));
  EXPECT_EQ(state_.WaitFor("send_group_msg", 5, 2500ms).size(), 5u) << adapter_->Log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"send_group_msg 超时"), 5s)) << adapter_->Log();
}

TEST_F(OneBotWs, AGroupsRepliesKeepTheirOrderWhileAKickWaits) {
  state_.roles = {{kOwner, "owner"}, {kMember, "member"}};
  state_.answer_delay = 100ms;
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  // The kick needs a lookup (100 ms) before its reply; the conversions after it need nothing.
  peer.Send(GroupEvent("@T&#91;" + std::to_string(kMember) + "&#93;", kOwner, "owner", "owner"));
  peer.Send(GroupEvent(U8(u8"@简-繁[一]")));
  peer.Send(GroupEvent(U8(u8"@简-繁[二]")));
  const std::vector<std::string> sent = Sent(3);
  ASSERT_EQ(sent.size(), 3u) << adapter_->Log();
  EXPECT_NE(sent[0].find(U8(u8"T人成功")), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find(U8(u8"一")), std::string::npos) << sent[1];
  EXPECT_NE(sent[2].find(U8(u8"二")), std::string::npos) << sent[2];
}

TEST_F(OneBotWs, BurstIsAnsweredWholeWithDefaultSettings) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(WsConfig()));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  constexpr std::size_t kBurst = 300;  // past the old default queue of 100
  for (std::size_t i = 0; i < kBurst; ++i) {
    peer.Send(GroupEvent(U8(u8"@命令表"), static_cast<std::int64_t>(30000 + i)));
  }
  EXPECT_EQ(state_.WaitFor("send_group_msg", kBurst, 60s).size(), kBurst) << adapter_->Log();
}

TEST_F(OneBotWs, ShedCommandsAreCountedInOneSummary) {
  // The nickname lookup holds the plugin for a second while the burst arrives.
  test_support::LoopbackHttpServer slow([](const std::string&) {
    std::this_thread::sleep_for(1000ms);
    return test_support::ScriptedResponse{test_support::HttpResponse("200 OK", "x"), 0};
  });
  json config = WsConfig();
  config["max_queued_events"] = 2;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  std::ofstream(adapter_->dir() / "config" / fs::path(u8"昵称服务.ini"), std::ios::binary)
      << robothost::text::Utf8ToGbk("[昵称服务]\r\n地址=" + slow.Address() + "\r\n").text;
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(GroupEvent(U8(u8"@获取&#91;123&#93;")));
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"触发了")));
  for (int i = 0; i < 40; ++i) peer.Send(GroupEvent(U8(u8"@命令表")));
  // Two wait, 38 are shed: one line when shedding starts, one with the count when it ends.
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"共丢弃了 38 条命令"), 20s)) << adapter_->Log();
  EXPECT_EQ(adapter_->LogCount(U8(u8"开始丢弃新来的命令")), 1u) << adapter_->Log();
  EXPECT_EQ(state_.WaitFor("send_group_msg", 3).size(), 3u);
}

// ---- Hostile requests on the listening ports ----

// A chunked request whose trailer field is larger than a header field may be.
std::string HugeTrailer(const std::string& request_line) {
  return request_line + "\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: " +
         std::string(65534, 't') + "\r\n\r\n";
}

TEST_F(OneBotHttp, HostileRequestsEndTheirConnectionNotTheProcess) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(HttpConfig()));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"huge trailer", HugeTrailer("POST /onebot HTTP/1.1")},
      {"huge trailer name",
       "POST /onebot HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "1\r\na\r\n0\r\n" +
           std::string(65534, 'n') + ": v\r\n\r\n"},
      {"endless chunk extension",
       "POST /onebot HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
       "\r\n\r\n1;" +
           std::string(1 << 20, 'e')},
      {"endless chunk size",
       "POST /onebot HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
       "\r\n\r\n" +
           std::string(1 << 20, '0')},
      {"header block past 8 KiB",
       "POST /onebot HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(9000, 'a') + "\r\n\r\n"},
      {"body past 4 MiB", "POST /onebot HTTP/1.1\r\nHost: x\r\nContent-Length: 4194305\r\n\r\n" +
                              std::string(4194305, '{')},
  };
  for (const Case& c : cases) {
    const onebot_test::RawExchange exchange = SendRaw(port_, c.bytes, 5s);
    EXPECT_TRUE(exchange.closed_by_server) << c.what;
    EXPECT_FALSE(exchange.received.starts_with("HTTP/1.1 2"))
        << c.what << ": " << exchange.received;
    // Still serving.
    EXPECT_EQ(Post(GroupEvent(U8(u8"你好"))).status, 204) << c.what << "\n" << adapter_->Log();
  }
}

TEST_F(OneBotHttp, UnsignedPostIsRefusedBeforeItsBody) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(HttpConfig("key")));
  // A header that promises 100 MB and no body at all: the refusal comes at once.
  for (const std::string signature : {"", "X-Signature: sha1=zz\r\n"}) {
    const auto start = std::chrono::steady_clock::now();
    const onebot_test::RawExchange exchange = SendRaw(
        port_,
        "POST /onebot HTTP/1.1\r\nHost: x\r\n" + signature + "Content-Length: 100000000\r\n\r\n{",
        5s);
    EXPECT_TRUE(exchange.received.starts_with("HTTP/1.1 403")) << signature << exchange.received;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
}

TEST_F(OneBotWs, HostileUpgradeRequestsEndTheirConnectionNotTheProcess) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(WsConfig("s3cret")));
  // A wrong token with a body promised: refused before the body.
  const onebot_test::RawExchange refused = SendRaw(
      port_,
      "GET /onebot/v11/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "Authorization: Bearer wrong\r\nContent-Length: 100000000\r\n\r\n",
      5s);
  EXPECT_TRUE(refused.received.starts_with("HTTP/1.1 401"))
      << refused.received << refused.closed_by_server << adapter_->Log();
  for (const std::string& bytes :
       {HugeTrailer("GET /onebot/v11/ws HTTP/1.1"),
        "GET /onebot/v11/ws HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
            std::string(1 << 20, 'e')}) {
    const onebot_test::RawExchange exchange = SendRaw(port_, bytes, 5s);
    EXPECT_TRUE(exchange.closed_by_server);
    WsPeer peer(state_);
    ASSERT_EQ(Connect(peer, "s3cret"), 101) << adapter_->Log();
  }
}

TEST_F(OneBotWs, ConnectionsPastTheCapAreClosedAndLoggedOnce) {
  json config = WsConfig();
  config["max_connections"] = 2;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  std::vector<std::unique_ptr<WsPeer>> peers;
  for (int i = 0; i < 2; ++i) {
    peers.push_back(std::make_unique<WsPeer>(state_));
    ASSERT_EQ(Connect(*peers.back()), 101);
  }
  for (int i = 0; i < 3; ++i) {
    WsPeer extra(state_);
    EXPECT_NE(Connect(extra), 101);
  }
  EXPECT_EQ(adapter_->LogCount(U8(u8"的连接数已达上限")), 1u) << adapter_->Log();
  // The open connections still work; when one goes, a new one is admitted and the burst counted.
  peers[0]->Send(GroupEvent(U8(u8"@命令表")));
  EXPECT_EQ(Sent(1).size(), 1u);
  peers.pop_back();
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"期间关闭了 3 个新连接"))) << adapter_->Log();
  WsPeer again(state_);
  EXPECT_EQ(Connect(again), 101) << adapter_->Log();
}

std::string UpgradeRequest(const std::string& authorization) {
  return "GET /onebot/v11/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         (authorization.empty() ? std::string() : "Authorization: " + authorization + "\r\n") +
         "\r\n";
}

TEST_F(OneBotWs, RepeatedWrongTokensAreThrottledAndSummarised) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter(WsConfig("s3cret")));
  int answered = 0;
  for (int i = 0; i < 30; ++i) {
    const onebot_test::RawExchange exchange = SendRaw(port_, UpgradeRequest("Bearer wrong"), 2s);
    EXPECT_TRUE(exchange.closed_by_server);
    if (exchange.received.starts_with("HTTP/1.1 401")) ++answered;
  }
  // Ten failures are answered; after that the address's connections close unread.
  EXPECT_EQ(answered, 10);
  EXPECT_EQ(adapter_->LogCount(U8(u8"access_token 不对")), 1u) << adapter_->Log();
}

// Raw WebSocket frames from a client: masked with a zero key, which leaves the payload as is.
std::string ClientFrame(unsigned char opcode, bool fin, const std::string& payload) {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0x00) | opcode);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 127);
    // A 64-bit length field: shift a 64-bit value, whatever the width of size_t.
    const std::uint64_t length = payload.size();
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((length >> shift) & 0xFF);
    }
  }
  frame += std::string(4, '\0');
  return frame + payload;
}

TEST_F(OneBotWs, UnfinishedMessagesCannotHoldMoreThanTheBudget) {
  json config = WsConfig();
  config["max_buffered_bytes"] = 256 * 1024;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  const std::string handshake =
      "GET /onebot/v11/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // One unfinished 300 KB message: more than all connections may hold together.
  const onebot_test::RawExchange exchange =
      SendRaw(port_, handshake, 5s, ClientFrame(0x1, false, std::string(300 * 1024, 'x')));
  EXPECT_TRUE(exchange.received.starts_with("HTTP/1.1 101")) << exchange.received;
  EXPECT_TRUE(exchange.closed_by_server) << adapter_->Log();
  EXPECT_TRUE(adapter_->WaitForLog("max_buffered_bytes", 2s)) << adapter_->Log();
  // A message within the limits still works on a new connection.
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(GroupEvent(U8(u8"@命令表")));
  EXPECT_EQ(Sent(1).size(), 1u);
}

// The status code of the first close frame the server sent after its handshake answer; 0 when
// there is none.
int CloseCode(const std::string& received) {
  const std::size_t body = received.find("\r\n\r\n");
  if (body == std::string::npos || received.size() < body + 8) return 0;
  const std::string frames = received.substr(body + 4);
  if (static_cast<unsigned char>(frames[0]) != 0x88 || frames.size() < 4) return 0;
  return static_cast<unsigned char>(frames[2]) * 256 + static_cast<unsigned char>(frames[3]);
}

TEST_F(OneBotWs, OversizedAndInvalidMessagesCloseWithTheirCodes) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  struct Case {
    const char* what;
    std::string frame;
    int code;
  };
  const Case cases[] = {
      {"message past 4 MiB", ClientFrame(0x1, true, std::string(4 * 1024 * 1024 + 1, 'x')), 1009},
      {"text that is not UTF-8", ClientFrame(0x1, true, "{\"a\":\"\xff\"}"), 1007},
  };
  for (const Case& c : cases) {
    const onebot_test::RawExchange exchange = SendRaw(port_, UpgradeRequest(""), 5s, c.frame);
    EXPECT_EQ(CloseCode(exchange.received), c.code) << c.what;
  }
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(GroupEvent(U8(u8"@命令表")));
  EXPECT_EQ(Sent(1).size(), 1u);
}

// ---- Several accounts and paced sends ----

constexpr std::int64_t kAccountA = 10001;
constexpr std::int64_t kAccountB = 10002;
constexpr std::int64_t kAccountC = 10003;

// The menu's first line as account `name` writes it.
std::string MenuFrom(const std::string& name) {
  return name + U8(u8"为你查询Morvel宠物系统的相关功能：");
}

// A group message as account `self_id` reports it.
json Reported(json event, std::int64_t self_id, std::int64_t group = kGroup) {
  event["self_id"] = self_id;
  event["group_id"] = group;
  return event;
}

// The texts account `state` sent to `group`.
std::vector<std::string> SentTo(PeerState& state, std::int64_t group) {
  std::vector<std::string> texts;
  for (const ApiCall& call : state.Calls("send_group_msg")) {
    if (call.params.value("group_id", std::int64_t{0}) == group) {
      texts.push_back(call.params.value("message", std::string()));
    }
  }
  return texts;
}

// Makes `state` the implementation of account `self_id` named `nickname`.
void BeAccount(PeerState& state, std::int64_t self_id, const std::string& nickname) {
  state.self_id = self_id;
  state.nickname = nickname;
}

TEST_F(OneBotWs, EachAccountAnswersThroughItselfWithItsOwnNameInAnyMixOfConnections) {
  // A over one Universal connection (NapCat), B over separate Event and API connections
  // (Lagrange without UseUniversalClient), C over forward WebSocket: one host for all three.
  PeerState a;
  BeAccount(a, kAccountA, U8(u8"一号机"));
  PeerState b_events;
  BeAccount(b_events, kAccountB, U8(u8"二号机"));
  PeerState b;
  BeAccount(b, kAccountB, U8(u8"二号机"));
  PeerState c;
  BeAccount(c, kAccountC, U8(u8"三号机"));
  WsServerPeer c_server(c, "");
  const std::uint16_t c_port = c_server.Listen();
  ASSERT_NE(c_port, 0);
  json config = WsConfig();
  config["forward_ws"] = json::array({{{"url", "ws://127.0.0.1:" + std::to_string(c_port)}}});
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer a_peer(a);
  WsPeer b_event_peer(b_events);
  auto b_api_peer = std::make_unique<WsPeer>(b);
  ASSERT_EQ(a_peer.Connect(port_, "/onebot/v11/ws", "", "Universal"), 101);
  ASSERT_EQ(b_event_peer.Connect(port_, "/onebot/v11/ws", "", "Event"), 101);
  ASSERT_EQ(b_api_peer->Connect(port_, "/onebot/v11/ws", "", "API"), 101);
  ASSERT_TRUE(c_server.WaitForOpen(1, 5s)) << adapter_->Log();
  ASSERT_EQ(c.WaitFor("get_login_info", 1).size(), 1u) << adapter_->Log();

  struct Case {
    const char* what;
    std::function<void(const json&)> report;
    PeerState* sender;
    std::int64_t group;
  };
  const Case cases[] = {
      {"A, Universal", [&](const json& e) { a_peer.Send(Reported(e, kAccountA, 7001)); }, &a, 7001},
      {"B, Event and API", [&](const json& e) { b_event_peer.Send(Reported(e, kAccountB, 7002)); },
       &b, 7002},
      {"C, forward", [&](const json& e) { c_server.Send(Reported(e, kAccountC, 7003)); }, &c, 7003},
  };
  for (const Case& c_case : cases) c_case.report(GroupEvent(U8(u8"@命令表")));
  for (const Case& c_case : cases) {
    ASSERT_EQ(c_case.sender->WaitFor("send_group_msg", 1).size(), 1u)
        << c_case.what << adapter_->Log();
    const std::vector<std::string> sent = SentTo(*c_case.sender, c_case.group);
    ASSERT_EQ(sent.size(), 1u) << c_case.what;
    EXPECT_TRUE(sent[0].starts_with(MenuFrom(c_case.sender->nickname))) << c_case.what << sent[0];
  }
  EXPECT_TRUE(b_events.Calls("send_group_msg").empty());
  EXPECT_EQ(a.Calls("send_group_msg").size(), 1u);  // nothing of B's or C's went through A
  EXPECT_EQ(c.Calls("send_group_msg").size(), 1u);

  // B's API connection goes: B's replies fail with a log line, the others' go on as before.
  b_api_peer.reset();
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"反向 WebSocket 连接已结束"))) << adapter_->Log();
  for (const Case& c_case : cases) c_case.report(GroupEvent(U8(u8"@命令表")));
  EXPECT_EQ(a.WaitFor("send_group_msg", 2).size(), 2u) << adapter_->Log();
  EXPECT_EQ(c.WaitFor("send_group_msg", 2).size(), 2u) << adapter_->Log();
  EXPECT_TRUE(
      adapter_->WaitForLog(U8(u8"账号 10002 只有 Event 连接，没有 X-Client-Role 为 API 的")))
      << adapter_->Log();
  EXPECT_EQ(b.Calls("send_group_msg").size(), 1u);
  EXPECT_TRUE(b_events.Calls("send_group_msg").empty());
  EXPECT_TRUE(a.Calls("get_group_member_info").empty());
}

TEST_F(OneBotWs, NicknameLookupsGoThroughTheAccountThatReceivedTheCommand) {
  // A over one Universal connection, B over Event and API connections; each implementation
  // knows the numbers by names of its own, so a reply shows which one was asked.
  PeerState a;
  BeAccount(a, kAccountA, U8(u8"一号机"));
  a.strangers = {
      {123, U8(u8"甲看到的123")}, {456, U8(u8"甲看到的456")}, {789, U8(u8"甲看到的789")}};
  PeerState b_events;
  BeAccount(b_events, kAccountB, U8(u8"二号机"));
  PeerState b;
  BeAccount(b, kAccountB, U8(u8"二号机"));
  b.strangers = {{456, U8(u8"乙看到的456")}, {789, U8(u8"乙看到的789")}};
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer a_peer(a);
  WsPeer b_event_peer(b_events);
  auto b_api_peer = std::make_unique<WsPeer>(b);
  ASSERT_EQ(a_peer.Connect(port_, "/onebot/v11/ws", "", "Universal"), 101);
  ASSERT_EQ(b_event_peer.Connect(port_, "/onebot/v11/ws", "", "Event"), 101);
  ASSERT_EQ(b_api_peer->Connect(port_, "/onebot/v11/ws", "", "API"), 101);

  // A received the group's first command and answers the group from then on.
  a_peer.Send(Reported(GroupEvent(U8(u8"@获取&#91;123&#93;")), kAccountA));
  ASSERT_EQ(a.WaitFor("send_group_msg", 1).size(), 1u) << adapter_->Log();
  // A command only B received is looked up through B, though A sends the reply.
  b_event_peer.Send(Reported(GroupEvent(U8(u8"@获取&#91;456&#93;")), kAccountB));
  ASSERT_EQ(a.WaitFor("send_group_msg", 2).size(), 2u) << adapter_->Log();
  // With B's API connection gone, B cannot ask: another connected account does.
  b_api_peer.reset();
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"反向 WebSocket 连接已结束"))) << adapter_->Log();
  b_event_peer.Send(Reported(GroupEvent(U8(u8"@获取&#91;789&#93;")), kAccountB));
  ASSERT_EQ(a.WaitFor("send_group_msg", 3).size(), 3u) << adapter_->Log();

  const std::vector<std::string> sent = SentTo(a, kGroup);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[0].find(NicknameReply(U8(u8"甲看到的123"), "123")), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find(NicknameReply(U8(u8"乙看到的456"), "456")), std::string::npos) << sent[1];
  EXPECT_NE(sent[2].find(NicknameReply(U8(u8"甲看到的789"), "789")), std::string::npos) << sent[2];
  const auto numbers = [](PeerState& state) {
    std::vector<std::int64_t> asked;
    for (const ApiCall& call : state.Calls("get_stranger_info")) {
      asked.push_back(call.params.value("user_id", std::int64_t{0}));
    }
    return asked;
  };
  EXPECT_EQ(numbers(a), (std::vector<std::int64_t>{123, 789}));
  EXPECT_EQ(numbers(b), (std::vector<std::int64_t>{456}));
  EXPECT_TRUE(b_events.Calls("get_stranger_info").empty());
}

TEST_F(OneBotWs, ASharedGroupIsAnsweredOnceByTheSameAccount) {
  PeerState a;
  BeAccount(a, kAccountA, U8(u8"一号机"));
  PeerState b;
  BeAccount(b, kAccountB, U8(u8"二号机"));
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  WsPeer a_peer(a);
  auto b_peer = std::make_unique<WsPeer>(b);
  ASSERT_EQ(a_peer.Connect(port_, "/onebot/v11/ws", ""), 101);
  ASSERT_EQ(b_peer->Connect(port_, "/onebot/v11/ws", ""), 101);
  // Each member's feed, reported by both accounts (B first for some, A first for others), and
  // a line from the other account itself, which is no player.
  const std::int64_t users[] = {30001, 30002, 30003, 30004};
  for (std::size_t i = 0; i < std::size(users); ++i) {
    const json event = GroupEvent(U8(u8"@喂养"), users[i], "member", "u" + std::to_string(i));
    if (i % 2 == 0) {
      b_peer->Send(Reported(event, kAccountB));
      a_peer.Send(Reported(event, kAccountA));
    } else {
      a_peer.Send(Reported(event, kAccountA));
      b_peer->Send(Reported(event, kAccountB));
    }
    std::this_thread::sleep_for(20ms);
  }
  a_peer.Send(Reported(GroupEvent(U8(u8"@命令表"), kAccountB), kAccountA));
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"忽略本程序另一个账号 10002 的消息"))) << adapter_->Log();
  std::this_thread::sleep_for(500ms);
  const std::vector<std::string> from_a = SentTo(a, kGroup);
  const std::vector<std::string> from_b = SentTo(b, kGroup);
  // One account answered them all, each once, and every feed succeeded.
  ASSERT_EQ(from_a.size() + from_b.size(), std::size(users)) << adapter_->Log();
  EXPECT_TRUE(from_a.empty() || from_b.empty()) << from_a.size() << " " << from_b.size();
  for (const std::string& reply : from_a.empty() ? from_b : from_a) {
    EXPECT_EQ(reply.find(U8(u8"今天你已经喂养过")), std::string::npos) << reply;
  }
  EXPECT_EQ(adapter_->LogCount(U8(u8"触发了")), std::size(users));

  // The answering account leaves: the other takes the group over and keeps it.
  const bool b_answered = !from_b.empty();
  PeerState& staying = b_answered ? a : b;
  if (b_answered) {
    b_peer.reset();
  } else {
    a_peer.Drop();
  }
  ASSERT_TRUE(adapter_->WaitForLog(U8(u8"反向 WebSocket 连接已结束"))) << adapter_->Log();
  const std::int64_t staying_id = b_answered ? kAccountA : kAccountB;
  if (b_answered) {
    a_peer.Send(Reported(GroupEvent(U8(u8"@查询"), 30001), staying_id));
  } else {
    b_peer->Send(Reported(GroupEvent(U8(u8"@查询"), 30001), staying_id));
  }
  EXPECT_EQ(staying.WaitFor("send_group_msg", 1).size(), 1u) << adapter_->Log();
}

TEST_F(OneBotWs, PacedSendsKeepTheirIntervalMergePerGroupAndLoseNothing) {
  // The defaults' behaviour with a short interval: 30 members of 3 groups at once, and an owner's
  // kick that must not wait behind their replies.
  state_.roles = {{kOwner, "owner"}, {kMember, "member"}};
  json config = WsConfig();
  config["send_min_interval_ms"] = 200;
  config["send_jitter_ms"] = 50;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  constexpr int kUsers = 30;
  const std::int64_t groups[] = {7101, 7102, 7103};
  for (int i = 0; i < kUsers; ++i) {
    json event = GroupEvent(U8(u8"@命令表"), 40000 + i, "member", "user" + std::to_string(i));
    event["group_id"] = groups[i % 3];
    peer.Send(event);
  }
  peer.Send(GroupEvent("@T&#91;" + std::to_string(kMember) + "&#93;", kOwner, "owner", "owner"));
  // Each reply is one menu, alone or merged with others: count the menus.
  const auto menus = [&] {
    std::size_t count = 0;
    for (const ApiCall& call : state_.Calls("send_group_msg")) {
      const std::string text = call.params.value("message", std::string());
      for (std::size_t at = text.find(MenuFrom("bot")); at != std::string::npos;
           at = text.find(MenuFrom("bot"), at + 1)) {
        ++count;
      }
    }
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (menus() < kUsers && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(500ms);  // anything more would be a reply sent twice
  EXPECT_EQ(menus(), static_cast<std::size_t>(kUsers)) << adapter_->Log();
  const std::vector<ApiCall> sends = state_.Calls("send_group_msg");
  // Fewer messages than replies (merged, separated by an empty line), never closer than 200 ms.
  EXPECT_LT(sends.size(), static_cast<std::size_t>(kUsers) / 2);
  bool merged = false;
  for (std::size_t i = 0; i < sends.size(); ++i) {
    merged = merged || sends[i].params["message"].get<std::string>().find(
                           "\n\n" + MenuFrom("bot")) != std::string::npos;
    if (i == 0) continue;
    EXPECT_GE(sends[i].when - sends[i - 1].when, 200ms) << "send " << i;
  }
  EXPECT_TRUE(merged);
  // The kick went out while replies were still waiting.
  const std::vector<ApiCall> kicks = state_.WaitFor("set_group_kick", 1);
  ASSERT_EQ(kicks.size(), 1u);
  EXPECT_LT(kicks[0].when, sends.back().when);
}

TEST_F(OneBotWs, FailedSendsAreNeverRepeatedAndARunOfThemIsFlagged) {
  // An implementation that answers retcode 1200 (timeout) for every send, as risk control does.
  state_.answers["send_group_msg"] = {
      {"status", "failed"}, {"retcode", 1200}, {"data", nullptr}, {"wording", "timeout"}};
  json config = WsConfig();
  config["send_min_interval_ms"] = 50;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  for (int i = 0; i < 4; ++i) {
    json event = GroupEvent(U8(u8"@命令表"));
    event["group_id"] = 7200 + i;  // one message each: nothing merges
    peer.Send(event);
  }
  ASSERT_EQ(state_.WaitFor("send_group_msg", 4).size(), 4u) << adapter_->Log();
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"可能被风控"))) << adapter_->Log();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), 4u);
  EXPECT_EQ(adapter_->LogCount(U8(u8"（retcode 1200，1 条回复，不会重发）")), 4u)
      << adapter_->Log();
  EXPECT_EQ(adapter_->LogCount(U8(u8"可能被风控")), 1u);
}

// ---- The console's view of the accounts ----

// The console's /api/status, after logging in with `password`, at the console whose address the
// adapter logged.
json ConsoleStatus(const AdapterProcess& adapter, const std::string& password) {
  const std::string marker = U8(u8"网页控制台在 http://127.0.0.1:");
  const std::string log = adapter.Log();
  const std::size_t at = log.find(marker);
  if (at == std::string::npos) return nullptr;
  const auto port = static_cast<std::uint16_t>(std::stoi(log.substr(at + marker.size())));
  const std::string body = json{{"password", password}}.dump();
  const std::string login =
      SendRaw(port,
              "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
              "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body,
              5s)
          .received;
  const std::size_t cookie = login.find("session=");
  if (cookie == std::string::npos) return nullptr;
  const std::string session = login.substr(cookie, login.find(';', cookie) - cookie);
  // Every session request carries the token that only the login answer hands out.
  const std::size_t login_body = login.find("\r\n\r\n");
  if (login_body == std::string::npos) return nullptr;
  const json answer = json::parse(login.substr(login_body + 4), nullptr, false);
  if (!answer.is_object() || !answer.contains("csrf")) return nullptr;
  const std::string status =
      SendRaw(port,
              "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: " +
                  session + "\r\nX-CSRF-Token: " + answer["csrf"].get<std::string>() + "\r\n\r\n",
              5s)
          .received;
  const std::size_t start = status.find("\r\n\r\n");
  return start == std::string::npos ? json(nullptr)
                                    : json::parse(status.substr(start + 4), nullptr, false);
}

// The account `self_id` in a status answer; null when absent.
json AccountIn(const json& status, std::int64_t self_id) {
  if (!status.is_object() || !status.contains("onebot")) return nullptr;
  for (const json& account : status["onebot"]["accounts"]) {
    if (account["self_id"] == std::to_string(self_id)) return account;
  }
  return nullptr;
}

TEST_F(OneBotHttp, AnAccountIsShownConnectedOnlyWhileItsApiAnswers) {
  // An API address where nothing listens: the posts come in, but no reply could go out.
  std::uint16_t closed_port = 0;
  {
    PeerState ignored;
    HttpPeer gone(ignored);
    closed_port = gone.api_port();
  }
  struct Case {
    const char* what;
    std::uint16_t api_port;
    bool connected;
  };
  const Case cases[] = {
      {"API down", closed_port, false},
      {"API up", api_.api_port(), true},
  };
  for (const Case& c : cases) {
    json config = HttpConfig();
    config["http_post"]["api_url"] = "http://127.0.0.1:" + std::to_string(c.api_port);
    config["console"] = {{"listen", "127.0.0.1:0"}, {"password", "pw"}};
    ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
    EXPECT_EQ(Post(GroupEvent(U8(u8"你好"))).status, 204) << c.what;
    ASSERT_TRUE(adapter_->WaitForLog(c.connected ? U8(u8"可以访问") : U8(u8"无法访问")))
        << c.what << adapter_->Log();
    const json status = ConsoleStatus(*adapter_, "pw");
    ASSERT_TRUE(status.is_object() && status.contains("onebot")) << c.what << status.dump();
    EXPECT_EQ(status["onebot"]["connected"], c.connected) << c.what << status.dump();
    const json account = AccountIn(status, 10000);
    ASSERT_TRUE(account.is_object()) << c.what << status.dump();
    EXPECT_EQ(account["connected"], c.connected) << c.what << status.dump();
    EXPECT_EQ(account["messages_received"], 1) << c.what;
    EXPECT_NE(std::find(account["roles"].begin(), account["roles"].end(), "http_post"),
              account["roles"].end());
  }
}

TEST_F(OneBotHttp, EachAccountRepliesThroughItsOwnApiWithItsOwnName) {
  PeerState a;
  BeAccount(a, kAccountA, U8(u8"一号机"));
  PeerState b;
  BeAccount(b, kAccountB, U8(u8"二号机"));
  HttpPeer a_api(a);
  HttpPeer b_api(b);
  json config = HttpConfig();
  config["http_post"].erase("api_url");
  config["quick_reply_timeout_ms"] = 0;  // every reply through the API
  config["accounts"] = {
      {{"self_id", kAccountA}, {"api_url", "http://127.0.0.1:" + std::to_string(a_api.api_port())}},
      {{"self_id", kAccountB},
       {"api_url", "http://127.0.0.1:" + std::to_string(b_api.api_port())},
       {"bot_name", U8(u8"备用机")}}};
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  for (const auto& [self_id, group] : {std::pair(kAccountA, 7301), std::pair(kAccountB, 7302)}) {
    const std::string body = Reported(GroupEvent(U8(u8"@命令表")), self_id, group).dump();
    EXPECT_EQ(HttpPeer::PostEvent(port_, "/onebot", body, "", self_id).status, 204) << self_id;
  }
  ASSERT_EQ(a.WaitFor("send_group_msg", 1).size(), 1u) << adapter_->Log();
  ASSERT_EQ(b.WaitFor("send_group_msg", 1).size(), 1u) << adapter_->Log();
  EXPECT_EQ(SentTo(a, 7301).size(), 1u);
  EXPECT_EQ(SentTo(b, 7302).size(), 1u);
  EXPECT_TRUE(SentTo(a, 7301).at(0).starts_with(MenuFrom(U8(u8"一号机"))));
  EXPECT_TRUE(SentTo(b, 7302).at(0).starts_with(MenuFrom(U8(u8"备用机"))));
}

// ---- The host's own commands ----

// A profile file of the run directory as the games leave it: the UTF-8 `text` written in GBK.
void WriteProfile(const fs::path& run, const std::u8string& name, const std::string& text) {
  std::ofstream(run / "config" / fs::path(name), std::ios::binary)
      << robothost::text::Utf8ToGbk(text).text;
}

json Member(const json& user_id, const std::string& card, const std::string& nickname) {
  return {{"group_id", kGroup}, {"user_id", user_id},      {"card", card}, {"nickname", nickname},
          {"role", "member"},   {"join_time", 1700000000}, {"level", "1"}};
}

json MemberNotice(const std::string& type, std::int64_t user) {
  return {{"time", 1700000001},  {"self_id", 10000},      {"post_type", "notice"},
          {"notice_type", type}, {"sub_type", "approve"}, {"group_id", kGroup},
          {"user_id", user},     {"operator_id", kOwner}};
}

const std::string kLevelSection = U8(u8"[等级设置]\r\n等级1=初生幼崽\r\n等级5=身手敏捷\r\n");

// The group's members from the implementation, ranked from the records: members without
// records or with unreadable ones left out, ties by QQ number, names from the member list, a
// renamed level at the next reply; the list kept between replies, asked again after a member
// joins or leaves, and a group whose list cannot be had told so.
TEST_F(OneBotWs, LeaderboardsRankTheGroupsMembersFromTheRecords) {
  ASSERT_NO_FATAL_FAILURE(StartAdapter());
  const fs::path run = adapter_->dir();
  const std::string pets =
      U8(u8"[20001]\r\n总经验=260\r\n[20002]\r\n总经验=260\r\n"
         u8"[20003]\r\n总经验=abc\r\n[30000]\r\n总经验=700\r\n"
         u8"[20005]\r\n总经验=500\r\n");
  WriteProfile(run, u8"宠物系统.ini", kLevelSection + pets);
  WriteProfile(run, u8"工作配置.ini",
               U8(u8"[称号配置]\r\n称号1=打工新人\r\n称号3=业务骨干\r\n"
                  u8"[20001]\r\n打工次数=15\r\n总奖励=90\r\n"
                  u8"[20003]\r\n打工次数=1\r\n总奖励=30\r\n"));
  json members = json::array({Member(20001, U8(u8"群主"), "o"), Member(20002, "", U8(u8"管理")),
                              Member("20003", U8(u8"小红"), "r"), Member(20004, "", U8(u8"丁")),
                              Member(10000, "", "bot")});
  state_.SetMembers(kGroup, members);
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  std::size_t sent = 0;
  const auto ask = [&](const std::string& line) {
    peer.Send(GroupEvent(line, 20003, "member", U8(u8"小红")));
    const std::vector<std::string> messages = Sent(++sent);
    return messages.size() == sent ? messages.back() : "(no reply) " + adapter_->Log();
  };
  EXPECT_EQ(ask(U8(u8"@排行榜")),
            U8(u8"本群宠物经验排行：\n第1名 群主 260点 身手敏捷\n第2名 管理 260点 身手敏捷"));
  EXPECT_EQ(ask(U8(u8"@排行榜&#91;工资&#93;")),
            U8(u8"本群工资排行：\n第1名 群主 90W 业务骨干\n第2名 小红 30W 打工新人"));
  EXPECT_EQ(ask(U8(u8"@我的排名")),
            U8(u8"小红的排名：\n宠物经验：暂无排名\n"
               u8"工资 30W：本群第2名/2人，距第1名差60W；全部用户第2名/2人，距第1名差60W"));
  EXPECT_EQ(state_.Calls("get_group_member_list").size(), 1u);

  WriteProfile(run, u8"宠物系统.ini",
               U8(u8"[等级设置]\r\n等级5=飞檐走壁\r\n等级7=威震一方\r\n") + pets);
  EXPECT_EQ(ask(U8(u8"@排行榜")),
            U8(u8"本群宠物经验排行：\n第1名 群主 260点 飞檐走壁\n第2名 管理 260点 飞檐走壁"));

  // 20005 joins, then the owner leaves: each notice makes the next leaderboard ask again.
  members.push_back(Member(20005, U8(u8"新人"), "n"));
  state_.SetMembers(kGroup, members);
  peer.Send(MemberNotice("group_increase", 20005));
  EXPECT_EQ(ask(U8(u8"@排行榜")), U8(u8"本群宠物经验排行：\n第1名 新人 500点 威震一方\n"
                                     u8"第2名 群主 260点 飞檐走壁\n第3名 管理 260点 飞檐走壁"));
  EXPECT_EQ(state_.Calls("get_group_member_list").size(), 2u);
  members.erase(members.begin());
  state_.SetMembers(kGroup, members);
  peer.Send(MemberNotice("group_decrease", 20001));
  EXPECT_EQ(ask(U8(u8"@排行榜")),
            U8(u8"本群宠物经验排行：\n第1名 新人 500点 威震一方\n第2名 管理 260点 飞檐走壁"));
  EXPECT_EQ(state_.Calls("get_group_member_list").size(), 3u);

  // A group whose list the implementation refuses; the answer is not kept.
  json elsewhere = GroupEvent(U8(u8"@排行榜"));
  elsewhere["group_id"] = 5550002;
  peer.Send(elsewhere);
  const std::vector<ApiCall> calls = state_.WaitFor("send_group_msg", ++sent);
  ASSERT_EQ(calls.size(), sent);
  EXPECT_EQ(calls.back().params.value("message", std::string()),
            U8(u8"暂时拿不到本群的成员列表，请稍后再试。"));
  EXPECT_TRUE(adapter_->WaitForLog(U8(u8"无法取得群 5550002 的成员列表")));
}

// With pacing on, a leaderboard waits its turn in the group's line and merges with the
// plugin's replies like any other.
TEST_F(OneBotWs, HostRepliesKeepTheGroupsOrderAndMergeWithThePlugins) {
  json config = WsConfig();
  config["send_min_interval_ms"] = 400;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  state_.SetMembers(kGroup, json::array({Member(kMember, U8(u8"小红"), "r")}));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  for (const char8_t* line : {u8"@命令表", u8"@排行榜", u8"@命令表", u8"@我的排名"}) {
    peer.Send(GroupEvent(U8(line)));
  }
  std::string all;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    all.clear();
    for (const ApiCall& call : state_.Calls("send_group_msg")) {
      all += call.params.value("message", std::string()) + "\n\n";
    }
    if (all.find(U8(u8"小红的排名")) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  const std::size_t menu = all.find(kMenuStart);
  const std::size_t board = all.find(U8(u8"本群还没有宠物经验的记录。"));
  const std::size_t second_menu = all.find(kMenuStart, menu + 1);
  const std::size_t rank = all.find(U8(u8"小红的排名"));
  ASSERT_NE(rank, std::string::npos) << all << adapter_->Log();
  EXPECT_TRUE(menu < board && board < second_menu && second_menu < rank) << all;
  EXPECT_LT(state_.Calls("send_group_msg").size(), 4u);  // some of them merged
}

TEST_F(OneBotWs, AHostTriggerThePluginAnswersIsRefusedAtStart) {
  json config = WsConfig();
  config["host_commands"] = {{"my_rank", U8(u8"@命令表")}, {"wage_leaderboard", false}};
  AdapterProcess refused(config);
  const test_support::ChildResult result = refused.RunToEnd();
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(
      result.output.find(U8(u8"主机命令 my_rank 的触发词“@命令表”已被插件的命令 @命令表 使用")),
      std::string::npos)
      << result.output;
  // Renamed and turned off: the plugin's @命令表 stays the plugin's, @工资榜 is unknown.
  config["host_commands"] = {{"my_rank", U8(u8"@我排第几")}, {"wage_leaderboard", false}};
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  state_.SetMembers(kGroup, json::array());
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  for (const char8_t* line : {u8"@排行榜&#91;工资&#93;", u8"@我的排名", u8"@我排第几"}) {
    peer.Send(GroupEvent(U8(line)));
  }
  const std::vector<std::string> sent = Sent(1);
  ASSERT_EQ(sent.size(), 1u) << adapter_->Log();
  EXPECT_EQ(sent[0], U8(u8"小红的排名：\n宠物经验：暂无排名\n工资：暂无排名"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), 1u);
}

}  // namespace

namespace {

constexpr std::int64_t kOtherGroup = 5550002;
constexpr std::int64_t kOperator = 20009;
const std::string kOff = U8(u8"本群的宠物系统已关闭，除开关命令外不再回答任何命令。");
const std::string kOn = U8(u8"本群的宠物系统已开启。");
const std::string kRefused = U8(u8"只有群主、管理员或机器人的管理者可以开关本群的宠物系统。");

json EventIn(std::int64_t group, const std::string& line, std::int64_t user = kMember,
             const std::string& role = "member") {
  json event = GroupEvent(line, user, role, "u" + std::to_string(user));
  event["group_id"] = group;
  return event;
}

// The first `count` replies (waiting for them), each with its group.
std::vector<std::pair<std::int64_t, std::string>> SentWithGroups(PeerState& state,
                                                                 std::size_t count) {
  std::vector<std::pair<std::int64_t, std::string>> sent;
  for (const ApiCall& call : state.WaitFor("send_group_msg", count)) {
    sent.emplace_back(call.params.value("group_id", std::int64_t{0}),
                      call.params.value("message", std::string()));
  }
  return sent;
}

// The first line of a menu reply, or the reply itself.
std::string Gist(const std::string& reply) {
  return reply.starts_with(kMenuStart) ? std::string("menu") : reply;
}

}  // namespace

// Who may switch a group, what an off group still answers, the other groups, the file, and the
// state after a restart.
TEST_F(OneBotWs, GroupSwitchesAreForAdminsAndOperatorsAndSurviveARestart) {
  // 20004 and 20005 send events without a role: they are looked up, 20004 an admin, 20005 not
  // in the group.
  state_.roles = {{kOwner, "owner"}, {kAdmin, "admin"}, {kMember, "member"}, {20004, "admin"}};
  json config = WsConfig();
  config["operators"] = {kOperator};
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  struct Step {
    std::int64_t group;
    std::int64_t user;
    const char* role;
    const char8_t* line;
    const char* reply;  // "menu", a switch's text, or nullptr: ignored
  };
  const std::string off = kOff, on = kOn, refused = kRefused;
  const Step steps[] = {
      {kGroup, kMember, "member", u8"@关闭宠物", refused.c_str()},
      {kGroup, kMember, "member", u8"@命令表", "menu"},
      {kGroup, kAdmin, "admin", u8"@关闭宠物", off.c_str()},
      {kGroup, kMember, "member", u8"@命令表", nullptr},
      {kGroup, kAdmin, "admin", u8"@排行榜", nullptr},  // host commands too
      {kOtherGroup, kMember, "member", u8"@命令表", "menu"},
      {kGroup, kMember, "member", u8"@开启宠物", refused.c_str()},
      {kGroup, 20005, "", u8"@开启宠物", refused.c_str()},
      {kGroup, 20004, "", u8"@开启宠物", on.c_str()},
      {kGroup, kMember, "member", u8"@命令表", "menu"},
      {kGroup, kOwner, "owner", u8"@关闭宠物", off.c_str()},
      {kGroup, kOperator, "member", u8"@开启宠物", on.c_str()},
      {kGroup, kOperator, "member", u8"@关闭宠物", off.c_str()},
  };
  // One step at a time: a switch whose sender must be looked up takes effect when the answer
  // comes, and the next step is meant to meet that state.
  std::vector<std::pair<std::int64_t, std::string>> expected;
  for (const Step& step : steps) {
    peer.Send(EventIn(step.group, U8(step.line), step.user, step.role));
    if (step.reply == nullptr) {
      std::this_thread::sleep_for(100ms);
      continue;
    }
    expected.emplace_back(step.group, step.reply);
    state_.WaitFor("send_group_msg", expected.size());
  }
  std::vector<std::pair<std::int64_t, std::string>> sent = SentWithGroups(state_, expected.size());
  for (auto& [group, reply] : sent) reply = Gist(reply);
  EXPECT_EQ(sent, expected) << adapter_->Log();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), expected.size());
  const std::string file =
      test_support::ReadFile((adapter_->dir() / "robothost-groups.txt").string());
  EXPECT_NE(file.find("\n5550001=off\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("5550002"), std::string::npos) << file;

  // After a restart the group is still off and the other still on.
  if (!test_support::StopRequestsCanBeDelivered()) {
    GTEST_SKIP() << "the restart needs a stop request, which cannot be delivered here";
  }
  ASSERT_EQ(adapter_->Stop(StopRequest::kInterrupt), 0) << adapter_->Log();
  port_ = adapter_->Start("reverse_ws");
  ASSERT_NE(port_, 0) << adapter_->Log();
  WsPeer again(state_);
  ASSERT_EQ(Connect(again), 101);
  again.Send(EventIn(kGroup, U8(u8"@命令表")));
  again.Send(EventIn(kOtherGroup, U8(u8"@命令表")));
  sent = SentWithGroups(state_, expected.size() + 1);
  ASSERT_EQ(sent.size(), expected.size() + 1) << adapter_->Log();
  EXPECT_EQ(sent.back().first, kOtherGroup);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), expected.size() + 1);
}

TEST_F(OneBotWs, WithGroupsOffByDefaultOnlySwitchedOnGroupsAreAnswered) {
  json config = WsConfig();
  config["groups_default"] = "off";
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  peer.Send(EventIn(kGroup, U8(u8"@命令表")));
  peer.Send(EventIn(kOtherGroup, U8(u8"@命令表")));
  peer.Send(EventIn(kGroup, U8(u8"@开启宠物"), kOwner, "owner"));
  peer.Send(EventIn(kGroup, U8(u8"@命令表")));
  peer.Send(EventIn(kOtherGroup, U8(u8"@命令表")));
  const auto sent = SentWithGroups(state_, 2);
  ASSERT_EQ(sent.size(), 2u) << adapter_->Log();
  EXPECT_EQ(sent[0], std::pair(kGroup, kOn));
  EXPECT_EQ(sent[1].first, kGroup);
  EXPECT_EQ(Gist(sent[1].second), "menu");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), 2u);
}

// A member's burst is answered once, the group's minute holds its cap, each rule's first
// ignored command is logged once; other members and groups keep their own counts.
TEST_F(OneBotWs, CooldownsAndTheGroupsCapIgnoreABurstAndLogItOnce) {
  json config = WsConfig();
  config["command_cooldown_ms"] = 60000;
  config["group_commands_per_minute"] = 3;
  ASSERT_NO_FATAL_FAILURE(StartAdapter(config));
  WsPeer peer(state_);
  ASSERT_EQ(Connect(peer), 101);
  const struct {
    std::int64_t group;
    std::int64_t user;
    bool answered;
  } steps[] = {
      {kGroup, kMember, true},     {kGroup, kMember, false},     {kGroup, kMember, false},
      {kGroup, kMember, false},    {kOtherGroup, kMember, true}, {kGroup, kAdmin, true},
      {kGroup, kOwner, true},      {kGroup, 20004, false},       {kGroup, 20005, false},
      {kOtherGroup, kAdmin, true},
  };
  std::vector<std::int64_t> expected;
  for (const auto& step : steps) {
    peer.Send(EventIn(step.group, U8(u8"@命令表"), step.user));
    if (step.answered) expected.push_back(step.group);
  }
  std::vector<std::int64_t> groups;
  for (const auto& [group, reply] : SentWithGroups(state_, expected.size()))
    groups.push_back(group);
  EXPECT_EQ(groups, expected) << adapter_->Log();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(state_.Calls("send_group_msg").size(), expected.size());
  EXPECT_EQ(adapter_->LogCount(U8(u8"在冷却时间")), 1u) << adapter_->Log();
  EXPECT_EQ(adapter_->LogCount(U8(u8"本分钟回答的命令已达上限")), 1u) << adapter_->Log();
}

// A damaged switches file stops the start and is left as it was.
TEST_F(OneBotWs, ADamagedSwitchesFileIsReportedAndKept) {
  AdapterProcess refused(WsConfig());
  const std::string damaged = "5550001=off\n5550002=maybe\n";
  test_support::WriteFile((refused.dir() / "robothost-groups.txt").string(), damaged);
  const test_support::ChildResult result = refused.RunToEnd();
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find(U8(u8"已损坏（第 2 行")), std::string::npos) << result.output;
  EXPECT_EQ(test_support::ReadFile((refused.dir() / "robothost-groups.txt").string()), damaged);
}
