// The adapter's protocol decisions, without sockets: who is authenticated, what a URL names,
// what an event or an API answer says, the order of a group's replies, the pacing and merging of
// an account's sends and the twin reports of shared groups (on a fake clock), and the limits of
// the listening side.
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/core/limits.h"
#include "host/onebot/auth.h"
#include "host/onebot/event.h"
#include "host/onebot/group_members.h"
#include "host/onebot/kick.h"
#include "host/onebot/net_common.h"
#include "host/onebot/pending_calls.h"
#include "host/onebot/reply.h"
#include "host/onebot/send_queue.h"
#include "host/onebot/shared_groups.h"
#include "host/onebot/url.h"

namespace {

using nlohmann::json;
using namespace robothost;
using namespace robothost::onebot;
using namespace std::chrono_literals;

TEST(OneBotAuth, AccessTokenSchemesCaseAndQuery) {
  struct Case {
    const char* authorization;
    const char* target;
    const char* token;
    bool accepted;
  };
  // The cases give these rules. The scheme word is matched in any case, but the token must match
  // exactly. An access_token query parameter is percent-decoded and then compared, and a match
  // there wins even over a wrong header token. An empty configured token accepts every request.
  const Case cases[] = {
      {"Bearer s3cret", "/ws", "s3cret", true},
      {"bearer s3cret", "/ws", "s3cret", true},  // the scheme's case does not matter
      {"BEARER s3cret", "/ws", "s3cret", true},
      {"Token s3cret", "/ws", "s3cret", true},  // go-cqhttp's scheme
      {"token s3cret", "/ws", "s3cret", true},
      {"Bearer S3CRET", "/ws", "s3cret", false},  // the token's case does
      {"Bearer s3cret!", "/ws", "s3cret", false},
      {"Bearer s3cre", "/ws", "s3cret", false},
      {"Bearers3cret", "/ws", "s3cret", false},
      {"Basic s3cret", "/ws", "s3cret", false},
      {"s3cret", "/ws", "s3cret", false},
      {"", "/ws", "s3cret", false},
      {"", "/ws?access_token=s3cret", "s3cret", true},
      {"", "/ws?a=1&access_token=s3cret&b=2", "s3cret", true},
      {"", "/ws?access_token=wrong", "s3cret", false},
      {"", "/ws?access_token=", "s3cret", false},
      {"", "/ws?xaccess_token=s3cret", "s3cret", false},
      {"Bearer wrong", "/ws?access_token=s3cret", "s3cret", true},
      // A token with URL delimiters in it arrives percent-encoded, or as written.
      {"", "/ws?access_token=a%2Fb%2Bc%3D%3D", "a/b+c==", true},
      {"", "/ws?access_token=a%2fb%2bc%3d%3d", "a/b+c==", true},
      {"", "/ws?access_token=a/b+c==", "a/b+c==", true},
      {"", "/ws?access_token=%E4%BB%A4%E7%89%8C", "令牌", true},
      {"", "/ws?access_token=a%2Fb+c==", "a/b c==", false},  // '+' is no blank here
      {"", "/ws?access_token=s3cre%74", "s3cret", true},
      {"", "/ws?access_token=s3cre%7", "s3cret", false},  // a cut escape decodes to nothing
      {"", "/ws?access_token=s3cre%zz", "s3cret", false},
      {"", "/ws?access_token=%73%33%63%72%65%74x", "s3cret", false},
      {"", "/ws?access_token=s3cret%00", "s3cret", false},
      {"", "/ws", "", true},  // no token configured
      {"Bearer anything", "/ws", "", true},
  };
  // Each input is streamed into the failure message, so a failing row names its own header and
  // target.
  for (const Case& c : cases) {
    EXPECT_EQ(AccessTokenMatches(c.authorization, c.target, c.token), c.accepted)
        << c.authorization << " " << c.target;
  }
}

TEST(OneBotAuth, SignatureGoodBadMissingMalformed) {
  const std::string body = R"({"post_type":"message"})";
  // The signature is "sha1=" followed by 40 hex digits, 45 characters in all. The malformed rows
  // below depend on that layout: cutting the first five characters removes the prefix, and a run
  // of 40 non-hex characters keeps the length but fails the digit check.
  const std::string good = Signature("key", body);
  ASSERT_EQ(good.size(), 45u);
  std::string upper = good;
  // Subtracting 32 turns only 'a' to 'f' into upper case. So the prefix's 'a' changes as well as
  // the hex letters, and the header no longer has the accepted lower-case shape.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
  std::string last_wrong = good;
  // Swapping the last digit between '0' and '1' keeps it a valid lower-case hex digit. The header
  // therefore still has a good shape but the wrong value, which is why CheckSignature says kWrong
  // and SignatureShape says kGood.
  last_wrong.back() = last_wrong.back() == '0' ? '1' : '0';
  struct Case {
    std::string header;
    std::string secret;
    std::string body;
    SignatureCheck result;
  };
  const Case cases[] = {
      {good, "key", body, SignatureCheck::kGood},
      {"", "key", body, SignatureCheck::kMissing},
      {last_wrong, "key", body, SignatureCheck::kWrong},
      {good, "other", body, SignatureCheck::kWrong},
      {good, "key", body + " ", SignatureCheck::kWrong},
      {good.substr(0, 44), "key", body, SignatureCheck::kMalformed},  // truncated
      {upper, "key", body, SignatureCheck::kMalformed},  // "SHA1=" and upper-case digits
      {"sha256=" + good.substr(5), "key", body, SignatureCheck::kMalformed},
      {good.substr(5), "key", body, SignatureCheck::kMalformed},  // no "sha1="
      {"sha1=" + std::string(40, 'g'), "key", body, SignatureCheck::kMalformed},
  };
  // CheckSignature judges in stages. An empty header is kMissing. A header that breaks the prefix
  // or digit shape is kMalformed. Only a well-shaped header is compared against the secret and
  // body, giving kGood or kWrong.
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSignature(c.header, c.secret, c.body), c.result) << c.header;
  }
  // Before the body: only the shape can be judged.
  EXPECT_EQ(SignatureShape(last_wrong), SignatureCheck::kGood);
  // An empty header is kMissing even when only the shape is checked, so a missing signature is
  // kept apart from a bad one before the body has arrived.
  EXPECT_EQ(SignatureShape(""), SignatureCheck::kMissing);
  EXPECT_EQ(SignatureShape("sha1=xyz"), SignatureCheck::kMalformed);
}

// DecideUpgrade receives the request facts, the configured path "/ws" and the token "t". The rows
// show the order of checks: a non-upgrade gets 400, then a wrong path gets 404, then a bad token
// gets 401 with failed_login set, and only after that can an unknown role or a body give 400. The
// role is read in any case ("API" gives kApi), and an empty role means universal.
TEST(OneBotAuth, UpgradeRequestVerdicts) {
  struct Case {
    bool is_upgrade;
    bool has_body;
    const char* target;
    const char* authorization;
    const char* role;
    unsigned status;
    bool failed_login;
    ClientRole role_out;
  };
  const Case cases[] = {
      {true, false, "/ws", "Bearer t", "", 101, false, ClientRole::kUniversal},
      {true, false, "/ws/", "bearer t", "universal", 101, false, ClientRole::kUniversal},
      {true, false, "/ws?access_token=t", "", "API", 101, false, ClientRole::kApi},
      {true, false, "/ws", "Token t", "event", 101, false, ClientRole::kEvent},
      {false, false, "/ws", "Bearer t", "", 400, false, ClientRole::kUniversal},
      {true, false, "/other", "Bearer t", "", 404, false, ClientRole::kUniversal},
      {true, false, "/ws", "Bearer x", "", 401, true, ClientRole::kUniversal},
      {true, true, "/ws", "", "", 401, true, ClientRole::kUniversal},  // the token comes first
      {true, false, "/ws", "Bearer t", "Observer", 400, false, ClientRole::kUniversal},
      {true, true, "/ws", "Bearer t", "", 400, false, ClientRole::kUniversal},
  };
  for (const Case& c : cases) {
    const UpgradeVerdict verdict =
        DecideUpgrade({c.is_upgrade, c.has_body, c.target, c.authorization, c.role}, "/ws", "t");
    // Only the 401 rows set failed_login, so a wrong path or a bad role never counts as a login
    // failure.
    EXPECT_EQ(verdict.status, c.status) << c.target << " " << c.authorization << " " << c.role;
    EXPECT_EQ(verdict.failed_login, c.failed_login) << c.target << " " << c.authorization;
    // The role is checked only for accepted upgrades; the test makes no claim about it on
    // refusals.
    if (verdict.status == 101) {
      EXPECT_EQ(verdict.role, c.role_out) << c.role;
    }
  }
}

// PathMatches ignores the query and one trailing slash on either side, and an empty target counts
// as "/". Anything that goes past the configured path, such as an extra character or an extra
// segment, does not match.
TEST(OneBotAuth, PathsMatchWithOrWithoutATrailingSlash) {
  EXPECT_TRUE(PathMatches("/onebot/", "/onebot"));
  EXPECT_TRUE(PathMatches("/onebot?x=1", "/onebot/"));
  EXPECT_TRUE(PathMatches("/", "/"));
  EXPECT_TRUE(PathMatches("", "/"));
  EXPECT_FALSE(PathMatches("/onebotx", "/onebot"));
  EXPECT_FALSE(PathMatches("/onebot/v11", "/onebot"));
}

// The defaulted fields let invalid rows give only the text and false. For valid rows the scheme is
// lower-cased and the host keeps its case. The port defaults to 80, the fragment is dropped, and
// an empty path becomes "/" while the query is kept.
TEST(OneBotUrl, SchemeHostPortTarget) {
  struct Case {
    const char* text;
    bool valid;
    const char* host = "";
    std::uint16_t port = 0;
    const char* target = "";
    const char* authority = "";
  };
  // Authority brackets an IPv6 host, although host itself holds no brackets, and leaves out port
  // 80. So "[2001:db8::7]:80" gives the authority "[2001:db8::7]", while port 9 stays as ":9".
  const Case cases[] = {
      {"ws://127.0.0.1:3001", true, "127.0.0.1", 3001, "/", "127.0.0.1:3001"},
      {"WS://Bot.Lan/onebot/v11/ws?x=1#frag", true, "Bot.Lan", 80, "/onebot/v11/ws?x=1", "Bot.Lan"},
      {"ws://h?x=1", true, "h", 80, "/?x=1", "h"},
      {"ws://h:", true, "h", 80, "/", "h"},  // an empty port is the default
      {"ws://[::1]:3001/api", true, "::1", 3001, "/api", "[::1]:3001"},
      {"ws://[::1]", true, "::1", 80, "/", "[::1]"},
      {"ws://[2001:db8::7]:80/", true, "2001:db8::7", 80, "/", "[2001:db8::7]"},
      {"ws://[::ffff:192.0.2.1]:9", true, "::ffff:192.0.2.1", 9, "/", "[::ffff:192.0.2.1]:9"},
      {"ws://[1:2:3:4:5:6:7:8]:1", true, "1:2:3:4:5:6:7:8", 1, "/", "[1:2:3:4:5:6:7:8]:1"},
      {"ws://h%41st:1", true, "h%41st", 1, "/", "h%41st:1"},
      {"ws://::1:3001", false},   // an IPv6 literal needs brackets
      {"ws://[::1:3001", false},  // unclosed
      {"ws://[::1]x:1", false},
      {"ws://[1:2:3:4:5:6:7:8:9]", false},  // nine groups
      {"ws://[1::2::3]", false},            // two gaps
      {"ws://[12345::1]", false},
      {"ws://[v1.x]", false},  // IPvFuture is not used here
      {"ws://[::256.0.0.1]", false},
      {"ws://user@h:1", false},  // user information is refused, not dropped
      {"ws://:3001", false},
      {"ws://h:0", false},
      {"ws://h:65536", false},
      {"ws://h:3x", false},
      {"ws://h:123456", false},
      {"ws://h h", false},
      {"ws://h%4", false},
      {"wss://h", false},
      {"http://h", false},
      {"ws:/h", false},
      {"h:1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The second argument is the list of schemes allowed here. Only "ws" is allowed, so "wss" and
    // "http" are refused as unknown schemes.
    const std::optional<Url> url = ParseUrl(c.text, {"ws"});
    ASSERT_EQ(url.has_value(), c.valid) << c.text;
    // An invalid URL has no fields to compare, so the row ends after its validity check.
    if (!url) continue;
    EXPECT_EQ(url->scheme, "ws") << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
    EXPECT_EQ(url->Authority(), c.authority) << c.text;
  }
  // The same parser accepts http when http is the allowed scheme, and still refuses https because
  // it is not in the list.
  EXPECT_TRUE(ParseUrl("http://127.0.0.1:5700", {"http"}));
  EXPECT_FALSE(ParseUrl("https://127.0.0.1:5700", {"http"}));
}

// A null argument leaves that id out of the event altogether, so the table can test events with no
// group, no user or no self_id. The self id defaults to 10000.
json Event(const json& group, const json& user, const json& self = 10000) {
  json event = {{"post_type", "message"}, {"message_type", "group"}, {"message", "hi"}};
  if (!group.is_null()) event["group_id"] = group;
  if (!user.is_null()) event["user_id"] = user;
  if (!self.is_null()) event["self_id"] = self;
  return event;
}

// The second argument of ReadEvent is the connection's own id; 0 matches no user. An id may be a
// positive JSON integer or a string of decimal digits that fits in int64. Zero, fractions, signs,
// spaces, empty strings and values past INT64_MAX are malformed.
TEST(OneBotEvent, IdsAsNumbersOrDecimalStrings) {
  struct Case {
    json event;
    std::int64_t connection_self_id;
    EventKind kind;
    std::int64_t group = 0;
    std::int64_t user = 0;
  };
  const Case cases[] = {
      {Event(3345678901, 2233445566), 0, EventKind::kGroupMessage, 3345678901, 2233445566},
      {Event("3345678901", "2233445566", "10000"), 0, EventKind::kGroupMessage, 3345678901,
       2233445566},
      {Event("9223372036854775807", "1"), 0, EventKind::kGroupMessage, INT64_MAX, 1},
      {Event("9223372036854775808", "1"), 0, EventKind::kMalformed},  // past int64
      {Event("12a", "1"), 0, EventKind::kMalformed},
      {Event("-5", "1"), 0, EventKind::kMalformed},
      {Event("", "1"), 0, EventKind::kMalformed},
      {Event(" 5", "1"), 0, EventKind::kMalformed},
      {Event(0, 1), 0, EventKind::kMalformed},
      {Event(1.5, 1), 0, EventKind::kMalformed},
      {Event(nullptr, 1), 0, EventKind::kMalformed},
      {Event(5, nullptr), 0, EventKind::kMalformed},
      {Event(5, 1, "x"), 0, EventKind::kMalformed},
      // The bot's own message: by the event's self_id, or by the connection's when it has none.
      {Event(5, 10000), 0, EventKind::kIgnored},
      {Event(5, "10000", "10000"), 0, EventKind::kIgnored},
      {Event(5, 10000, nullptr), 10000, EventKind::kIgnored},
      {Event(5, 10000, nullptr), 0, EventKind::kGroupMessage, 5, 10000},
      {Event(5, 7, nullptr), 10000, EventKind::kGroupMessage, 5, 7},
  };
  // For a group message the parsed ids must match the row. For a malformed event, ReadEvent must
  // also fill `why`, so the caller always has a reason to report.
  for (const Case& c : cases) {
    GroupMessage message;
    std::string why;
    EXPECT_EQ(ReadEvent(c.event, c.connection_self_id, message, why), c.kind) << c.event.dump();
    if (c.kind == EventKind::kGroupMessage) {
      EXPECT_EQ(message.group_id, c.group) << c.event.dump();
      EXPECT_EQ(message.user_id, c.user) << c.event.dump();
    } else if (c.kind == EventKind::kMalformed) {
      EXPECT_FALSE(why.empty());
    }
  }
}

// Notices after which a group's member list is out of date; other notices are not handled.
TEST(OneBotEvent, MemberNoticesNameTheirGroup) {
  // Builds a notice that carries self_id 10000; a null group or user leaves that field out.
  const auto notice = [](const json& type, const json& group, const json& user) {
    json event = {{"post_type", "notice"}, {"notice_type", type}, {"self_id", 10000}};
    if (!group.is_null()) event["group_id"] = group;
    if (!user.is_null()) event["user_id"] = user;
    return event;
  };
  const struct {
    json event;
    EventKind kind;
    std::int64_t group = 0;
    std::int64_t user = 0;
  } kCases[] = {
      {notice("group_increase", 5, 7), EventKind::kMembersChanged, 5, 7},
      {notice("group_decrease", "5", nullptr), EventKind::kMembersChanged, 5, 0},
      {notice("group_card", 5, 7), EventKind::kMembersChanged, 5, 7},
      {notice("group_increase", nullptr, 7), EventKind::kMalformed},
      {notice("group_decrease", "x", 7), EventKind::kMalformed},
      {notice("group_upload", 5, 7), EventKind::kIgnored},
      {notice("friend_add", nullptr, 7), EventKind::kIgnored},
      {notice(42, 5, 7), EventKind::kIgnored},
  };
  // ReadEvent returns kMembersChanged for group_increase, group_decrease and group_card. The group
  // id is required and checked like a message id, a missing user reads as 0, and self_id is copied
  // from the event. Other notice types, including a non-string type, are ignored rather than
  // malformed.
  for (const auto& c : kCases) {
    GroupMessage message;
    std::string why;
    ASSERT_EQ(ReadEvent(c.event, 0, message, why), c.kind) << c.event.dump();
    if (c.kind != EventKind::kMembersChanged) continue;
    EXPECT_EQ(message.group_id, c.group) << c.event.dump();
    EXPECT_EQ(message.user_id, c.user) << c.event.dump();
    EXPECT_EQ(message.self_id, 10000) << c.event.dump();
  }
}

// The same GroupMessage is read twice, and the second read must fill the sender fields the first
// left empty. An empty card falls back to the nickname, and the role "admin" gives kAdmin.
TEST(OneBotEvent, SenderNameAndRole) {
  json event = Event(5, 7);
  GroupMessage message;
  std::string why;
  ASSERT_EQ(ReadEvent(event, 0, message, why), EventKind::kGroupMessage);
  EXPECT_EQ(message.sender_name, "");  // no sender: left for a lookup, not the QQ number
  event["sender"] = {{"card", ""}, {"nickname", "nick"}, {"role", "admin"}};
  ASSERT_EQ(ReadEvent(event, 0, message, why), EventKind::kGroupMessage);
  EXPECT_EQ(message.sender_name, "nick");
  EXPECT_EQ(message.sender_role, GroupRole::kAdmin);
}

// An object with status and echo is an API answer. One whose status is failed and has no echo is a
// failure notice. A post_type marks an event even when echo is present, and a non-object such as
// an array is treated as an event.
TEST(OneBotEvent, IncomingMessagesSorted) {
  EXPECT_EQ(ClassifyIncoming(json{{"status", "ok"}, {"retcode", 0}, {"echo", "e"}}),
            IncomingKind::kApiAnswer);
  EXPECT_EQ(ClassifyIncoming(json{{"status", "failed"}, {"retcode", 1403}}),
            IncomingKind::kFailureNotice);
  EXPECT_EQ(ClassifyIncoming(json{{"post_type", "message"}, {"echo", "e"}}), IncomingKind::kEvent);
  EXPECT_EQ(ClassifyIncoming(json::array()), IncomingKind::kEvent);
  // EchoKey uses a string echo unchanged and any other JSON as its compact dump, so answers and
  // pending calls can be matched on one string.
  EXPECT_EQ(EchoKey("robothost-1"), "robothost-1");
  EXPECT_EQ(EchoKey(json{{"id", 1}}), R"({"id":1})");
}

// Lets the tables build an ApiResult straight from a JSON response.
ApiResult Answer(const json& response) { return ReadApiResponse(response); }

// ReadMemberLookup returns kFound only for an ok answer whose data has a role, and carries that
// role over. Retcode 100, or ok with null data, means not a member. Any other failure, data
// without a role, or an unanswered call is kFailed, so a lost answer is never taken as "not in the
// group".
TEST(OneBotKick, MemberLookupTellsNotAMemberFromAFailure) {
  struct Case {
    ApiResult result;
    MemberLookup::Kind kind;
    GroupRole role = GroupRole::kUnknown;
  };
  const Case cases[] = {
      {Answer({{"status", "ok"}, {"retcode", 0}, {"data", {{"role", "admin"}}}}),
       MemberLookup::Kind::kFound, GroupRole::kAdmin},
      {Answer({{"status", "failed"}, {"retcode", 100}, {"wording", "群员不存在"}}),
       MemberLookup::Kind::kNotMember},
      {Answer({{"status", "ok"}, {"retcode", 0}, {"data", nullptr}}),
       MemberLookup::Kind::kNotMember},
      {Answer({{"status", "failed"}, {"retcode", 200}}), MemberLookup::Kind::kFailed},
      {Answer({{"status", "failed"}, {"retcode", 1404}}), MemberLookup::Kind::kFailed},
      {Answer({{"status", "ok"}, {"retcode", 0}, {"data", {{"card", "x"}}}}),
       MemberLookup::Kind::kFailed},
      {Unanswered("get_group_member_info 超时"), MemberLookup::Kind::kFailed},
      {Unanswered("正在停止"), MemberLookup::Kind::kFailed},
  };
  for (const Case& c : cases) {
    const MemberLookup lookup = ReadMemberLookup(c.result);
    EXPECT_EQ(lookup.kind, c.kind) << c.result.error;
    EXPECT_EQ(lookup.role, c.role) << c.result.error;
  }
}

// OutgoingReply holds group 5, user 7, the text "a[b]", then the auto_escape and at_sender flags.
// In plain-string form the brackets become numeric character references unless auto_escape is set.
// In segment form the at segment carries the user as the string "7" and the text segment carries
// the raw text after a space, escaped in neither case.
TEST(OneBotReply, AtSenderSurvivesAutoEscape) {
  struct Case {
    bool at_sender;
    bool auto_escape;
    json message;
  };
  const Case cases[] = {
      {false, false, "a&#91;b&#93;"},
      {false, true, "a[b]"},
      {true, false,
       json::array({{{"type", "at"}, {"data", {{"qq", "7"}}}},
                    {{"type", "text"}, {"data", {{"text", " a[b]"}}}}})},
      {true, true,
       json::array({{{"type", "at"}, {"data", {{"qq", "7"}}}},
                    {{"type", "text"}, {"data", {{"text", " a[b]"}}}}})},
  };
  for (const Case& c : cases) {
    const OutgoingReply reply{5, 7, "a[b]", c.auto_escape, c.at_sender};
    EXPECT_EQ(reply.SendGroupMessageParams()["message"], c.message) << c.at_sender << c.auto_escape;
    // QuickOperation's reply is always the plain string form, escaped by the same auto_escape
    // rule, whether or not at_sender is set.
    EXPECT_EQ(reply.QuickOperation()["reply"], c.auto_escape ? "a[b]" : "a&#91;b&#93;");
  }
}

TEST(OneBotReply, EachGroupsRepliesLeaveInArrivalOrder) {
  // Reserve hands out a ticket for a group in arrival order. Ready sends once all of that group's
  // earlier tickets are done. A sender gets a `done` callback, and calling it lets the group's
  // next ticket go; waiting() counts tickets not yet through.
  ReplyOrder order;
  std::vector<std::string> sent;
  std::vector<std::function<void()>> unanswered;
  // keeps_order: the next may follow at once; otherwise only after the answer.
  const auto sender = [&](std::string text, bool keeps_order) -> ReplyOrder::Sender {
    return [&sent, &unanswered, text, keeps_order](std::function<void()> done) {
      sent.push_back(text);
      if (keeps_order) {
        done();
      } else {
        unanswered.push_back(std::move(done));
      }
    };
  };
  const std::uint64_t a1 = order.Reserve(1);
  const std::uint64_t a2 = order.Reserve(1);
  const std::uint64_t b1 = order.Reserve(2);
  const std::uint64_t a3 = order.Reserve(1);
  order.Ready(1, a2, sender("a2", true));  // waits for a1
  order.Ready(2, b1, sender("b1", true));  // another group does not wait
  EXPECT_EQ(sent, (std::vector<std::string>{"b1"}));
  // a1 is sent, and its done runs inside the send, so the waiting a2 follows within the same call.
  order.Ready(1, a1, sender("a1", true));
  EXPECT_EQ(sent, (std::vector<std::string>{"b1", "a1", "a2"}));
  // A null sender gives up the ticket's turn without sending anything.
  order.Ready(1, a3, nullptr);  // nothing to say: the line moves on
  EXPECT_EQ(order.waiting(), 0u);

  // Without order kept by the channel, the next reply waits for the answer to the previous one.
  const std::uint64_t c1 = order.Reserve(3);
  const std::uint64_t c2 = order.Reserve(3);
  // c2 is ready first but must wait, because ticket c1 of group 3 comes before it.
  order.Ready(3, c2, sender("c2", false));
  order.Ready(3, c1, sender("c1", false));
  EXPECT_EQ(sent.back(), "c1");
  ASSERT_EQ(unanswered.size(), 1u);
  // The vector is emptied before the callback is called, because the callback sends c2, whose
  // sender pushes a new done into `unanswered` while the old one is still running.
  std::exchange(unanswered, {})[0]();
  EXPECT_EQ(sent.back(), "c2");
  ASSERT_EQ(unanswered.size(), 1u);
  std::exchange(unanswered, {})[0]();
  EXPECT_EQ(order.waiting(), 0u);
}

TEST(OneBotReply, MergedRepliesAreSeparatedByAnEmptyLineEachWithItsAt) {
  // Replies are joined with an empty line, that is "\n\n". With both flags off the result is one
  // string, escaped as a whole. With both on, each reply gets its own at segment, and the
  // separator ends the previous text segment.
  const std::vector<std::pair<std::int64_t, std::string>> replies = {{7, "a[1]"}, {8, "b"}};
  EXPECT_EQ(GroupMessageParams(5, replies, false, false),
            (json{{"group_id", 5}, {"message", "a&#91;1&#93;\n\nb"}, {"auto_escape", false}}));
  EXPECT_EQ(GroupMessageParams(5, replies, true, true)["message"],
            json::array({{{"type", "at"}, {"data", {{"qq", "7"}}}},
                         {{"type", "text"}, {"data", {{"text", " a[1]\n\n"}}}},
                         {{"type", "at"}, {"data", {{"qq", "8"}}}},
                         {{"type", "text"}, {"data", {{"text", " b"}}}}}));
}

// A send queue on a fake clock: `extra` is what the random source returns for each interval.
struct PacedQueue {
  // The queue's random source is called with an upper bound. The fake records each bound in
  // `asked` and returns `extra`. `asked` is declared before `queue`, so it is constructed before
  // the lambda that writes to it is handed over.
  explicit PacedQueue(SendQueue::Settings settings, std::int64_t extra = 0)
      : queue(settings, [this, extra](std::int64_t n) {
          asked.push_back(n);
          return extra;
        }) {}
  void Push(std::int64_t group, std::string text, SendQueue::Clock::time_point at) {
    // ASSERT in a void helper aborts only this helper, so a refused push also fails the calling
    // test.
    ASSERT_TRUE(queue.Push({group, 1, std::move(text), at}));
  }
  // The texts of the message that may go at `at`, or "-" when none may.
  std::string Take(SendQueue::Clock::time_point at, bool hold = false) {
    const std::optional<SendQueue::Message> message = queue.Take(at, hold);
    if (!message) return "-";
    // The form is "group:" followed by each reply text and "|", so a merged message compares as
    // one string.
    std::string texts = std::to_string(message->group) + ":";
    for (const SendQueue::Reply& reply : message->replies) texts += reply.text + "|";
    return texts;
  }
  std::vector<std::int64_t> asked;
  SendQueue queue;
};

TEST(OneBotPacing, SendsAreSpacedFromTheAnswerAndAGroupsWaitingRepliesMerge) {
  const SendQueue::Clock::time_point t0{};
  // The settings hold a 1000 ms interval, a 300 ms bound on the random extra, a bound of 100
  // waiting replies, and the merge size limit. The source always returns 250.
  PacedQueue paced({1000ms, 300ms, 100, kMaxMergedBytes}, 250);
  paced.Push(1, "a1", t0);
  paced.Push(2, "b1", t0);
  paced.Push(1, "a2", t0);
  EXPECT_EQ(paced.queue.oldest(), t0);
  // The first reply takes the later one of its group; the other group waits its turn.
  EXPECT_EQ(paced.Take(t0), "1:a1|a2|");
  EXPECT_EQ(paced.Take(t0 + 5s), "-");  // held until the implementation has answered
  EXPECT_EQ(paced.queue.NextAt(), std::nullopt);
  paced.queue.Answered(t0 + 100ms);
  // Answered draws the extra once, with bound 300. The next send is then due at 100 + 1000 + 250 =
  // 1350 ms.
  EXPECT_EQ(paced.asked, (std::vector<std::int64_t>{300}));  // extra wait drawn from 0..300
  EXPECT_EQ(paced.queue.NextAt(), t0 + 1350ms);
  EXPECT_EQ(paced.Take(t0 + 1349ms), "-");
  // a3 arrives, but group 2 has waited longer, so b1 goes next.
  paced.Push(1, "a3", t0 + 1349ms);
  EXPECT_EQ(paced.Take(t0 + 1350ms), "2:b1|");
  paced.queue.Answered(t0 + 1350ms);  // a failed or timed-out send counts the same
  // After the answer at 1350 ms, the next send is due at 1350 + 1000 + 250 = 2600 ms, so 2599 ms
  // is still too early.
  EXPECT_EQ(paced.Take(t0 + 2599ms), "-");
  EXPECT_EQ(paced.Take(t0 + 2600ms), "1:a3|");
  paced.queue.Answered(t0 + 2600ms);
  EXPECT_EQ(paced.queue.NextAt(), std::nullopt);  // nothing waits
  EXPECT_EQ(paced.queue.size(), 0u);
}

TEST(OneBotPacing, MergesStopAtTheSizeAMessageHoldsWithoutReordering) {
  const SendQueue::Clock::time_point t0{};
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;   // replies of one group, in arrival order
    std::vector<std::size_t> merged;  // replies per message, in sending order
  };
  const Case cases[] = {
      {"three fit", {10, 10, 10}, {3}},
      {"exactly the limit", {49, 49}, {2}},  // 49 + 2 + 49 = 100
      {"one byte over", {49, 50}, {1, 1}},
      {"a large one stops the merge", {30, 80, 10}, {1, 2}},  // 10 may not overtake 80
      {"a reply past the limit goes alone, whole", {150, 10}, {1, 1}},
  };
  for (const Case& c : cases) {
    // The settings have zero jitter and a merge limit of 100 bytes. Each reply after the first
    // adds a 2-byte separator: 49 + 2 + 49 = 100 fits, while 49 + 2 + 50 = 101 does not. For 30,
    // 80, 10: 30 + 2 + 80 is too large, so 30 goes alone, then 80 + 2 + 10 = 92 goes together.
    PacedQueue paced({1000ms, 0ms, 100, 100});
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Each reply is filled with its own letter, so the first characters record the sending
      // order.
      paced.Push(1, std::string(c.sizes[i], static_cast<char>('a' + i)), t0);
    }
    std::vector<std::size_t> merged;
    std::string order;
    // Each step moves exactly one interval on and answers at once, so every Take must yield a
    // message.
    for (auto at = t0; paced.queue.size() > 0; at += 1000ms) {
      const std::optional<SendQueue::Message> message = paced.queue.Take(at, false);
      ASSERT_TRUE(message) << c.what;
      paced.queue.Answered(at);
      merged.push_back(message->replies.size());
      for (const SendQueue::Reply& reply : message->replies) order += reply.text.front();
    }
    EXPECT_EQ(merged, c.merged) << c.what;
    // The letters must come out as a prefix of "abc": merging takes only whole leading runs and
    // never reorders.
    EXPECT_EQ(order, std::string("abc").substr(0, c.sizes.size())) << c.what;
  }
}

TEST(OneBotPacing, WithoutPacingEachReplyGoesAtOnceAndAlone) {
  const SendQueue::Clock::time_point t0{};
  // With the interval and the extra both zero, each Take yields one reply with no merging, and the
  // random source is never asked.
  PacedQueue paced({0ms, 0ms, 100, kMaxMergedBytes});
  paced.Push(1, "a1", t0);
  paced.Push(1, "a2", t0);
  EXPECT_EQ(paced.Take(t0), "1:a1|");
  EXPECT_EQ(paced.Take(t0), "1:a2|");
  EXPECT_TRUE(paced.asked.empty());
  // A channel whose calls may overtake each other holds the next send until the answer.
  paced.Push(1, "a3", t0);
  paced.Push(1, "a4", t0);
  // hold=true makes the next Take wait for Answered even without pacing, and until then NextAt is
  // empty.
  EXPECT_EQ(paced.Take(t0, true), "1:a3|");
  EXPECT_EQ(paced.Take(t0 + 10s, true), "-");
  EXPECT_EQ(paced.queue.NextAt(), std::nullopt);
  paced.queue.Answered(t0 + 10s);
  EXPECT_EQ(paced.Take(t0 + 10s, true), "1:a4|");
}

TEST(OneBotPacing, QuickAnswersTakeATurnAndTheBoundRefuses) {
  const SendQueue::Clock::time_point t0{};
  // The bound of 2 waiting replies is small enough to reach with two pushes.
  PacedQueue paced({1000ms, 0ms, 2, kMaxMergedBytes});
  EXPECT_TRUE(paced.queue.TakeTurn(t0));           // nothing waits: the post may carry it
  EXPECT_FALSE(paced.queue.TakeTurn(t0 + 999ms));  // too soon after
  paced.Push(1, "a1", t0 + 500ms);
  // a1 cannot go at 999 ms, because the quick answer at t0 started a 1000 ms interval.
  EXPECT_EQ(paced.Take(t0 + 999ms), "-");           // the quick answer counted as a send
  EXPECT_FALSE(paced.queue.TakeTurn(t0 + 1000ms));  // a reply waits: it goes first
  paced.Push(2, "b1", t0 + 500ms);
  // Push refuses a third reply once two wait, and the queue keeps its size of 2.
  EXPECT_FALSE(paced.queue.Push({3, 1, "c1", t0 + 500ms}));  // two wait already
  EXPECT_EQ(paced.queue.size(), 2u);
  // TakeAll hands back both waiting entries and leaves the queue empty.
  EXPECT_EQ(paced.queue.TakeAll().size(), 2u);
  EXPECT_EQ(paced.queue.size(), 0u);
}

TEST(OneBotPacing, ARunOfFailedSendsIsSuspectedUntilOneSucceeds) {
  SendHealth health;
  using Change = SendHealth::Change;
  // Two failures followed by a success reset the run. The third failure in a row gives kSuspected
  // once, a fourth gives kNone, and the next success gives kCleared. Later successes give kNone.
  const std::pair<bool, Change> steps[] = {
      {false, Change::kNone}, {false, Change::kNone},   {true, Change::kNone},
      {false, Change::kNone}, {false, Change::kNone},   {false, Change::kSuspected},
      {false, Change::kNone}, {true, Change::kCleared}, {true, Change::kNone},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(health.Record(steps[i].first), steps[i].second) << "step " << i;
  }
}

TEST(OneBotSharedGroups, TwinsAreTheSameMessageFromAnotherAccount) {
  const TwinFilter::Clock::time_point t0{};
  // The helper builds a message in group 100 with the given sender, text and message time.
  const auto message = [](std::int64_t user, std::string text, std::int64_t time) {
    GroupMessage m;
    m.group_id = 100;
    m.user_id = user;
    m.text = std::move(text);
    m.time = time;
    return m;
  };
  struct Step {
    const char* what;
    std::int64_t account;
    GroupMessage message;
    std::chrono::milliseconds at;
    bool first;
  };
  // A report from another account, with the same group, sender and text, is a twin. The third
  // account's report is a twin too. The same account reporting again counts as new, because the
  // user sent it again. Times 1000 and 1001 match, 1003 does not, and a time of 0 falls back to
  // arrival time.
  const Step steps[] = {
      {"new", 1, message(7, "@x", 1000), 0ms, true},
      {"its twin", 2, message(7, "@x", 1000), 5ms, false},
      {"a third account's", 3, message(7, "@x", 1000), 6ms, false},
      {"the user repeats it", 1, message(7, "@x", 1000), 20ms, true},
      {"the repeat's twin", 2, message(7, "@x", 1000), 21ms, false},
      {"a second apart still", 1, message(7, "@y", 1000), 30ms, true},
      {"matches", 2, message(7, "@y", 1001), 31ms, false},
      {"two seconds apart do not", 2, message(7, "@y", 1003), 32ms, true},
      {"another sender", 2, message(8, "@x", 1000), 40ms, true},
      {"another text", 2, message(7, "@z", 1000), 40ms, true},
      {"no time on one side", 1, message(9, "@x", 0), 50ms, true},
      {"matches by arrival", 2, message(9, "@x", 1000), 51ms, false},
      {"past the window", 3, message(7, "@x", 1000), 20s, true},
  };
  TwinFilter twins;
  for (const Step& step : steps) {
    EXPECT_EQ(twins.FirstReport(step.account, step.message, t0 + step.at), step.first) << step.what;
  }
  // The report at 20 s is past the window, so every earlier entry has been dropped and only that
  // report is kept.
  EXPECT_EQ(twins.kept(), 1u);  // everything before the window has been forgotten
}

TEST(OneBotSharedGroups, AGroupKeepsItsAnswererWhileItCanSend) {
  // Choose(group, reporter, can_send) keeps a group's first chosen account while can_send holds
  // for it. When it does not, the current reporter becomes the answerer and keeps the group even
  // after the old one can send again.
  GroupAnswerers answerers;
  std::set<std::int64_t> able = {1, 2};
  const auto can_send = [&](std::int64_t id) { return able.contains(id); };
  EXPECT_EQ(answerers.Choose(100, 2, can_send), 2);
  EXPECT_EQ(answerers.Choose(100, 1, can_send), 2);  // whoever reports first next time
  EXPECT_EQ(answerers.Choose(200, 1, can_send), 1);  // another group, its own answerer
  able.erase(2);
  EXPECT_EQ(answerers.Choose(100, 1, can_send), 1);  // gone: the reporter takes over
  able.insert(2);
  EXPECT_EQ(answerers.Choose(100, 2, can_send), 1);  // and keeps it
}

TEST(OneBotGroupMembers, ReadsEachMembersNumberAndName) {
  // Each object needs a positive user_id, given as a number or a decimal string. The name is a
  // non-empty card, else the nickname if it is a string, else empty. Entries with zero,
  // non-numeric or missing ids, and entries that are not objects, are skipped.
  const json list = json::array({
      {{"user_id", 1}, {"card", "card"}, {"nickname", "nick"}},
      {{"user_id", "2"}, {"card", ""}, {"nickname", "nick2"}},
      {{"user_id", 3}},
      {{"user_id", 0}, {"nickname", "zero"}},
      {{"user_id", "x"}, {"nickname", "bad"}},
      {{"card", "no id"}},
      "not a member",
      {{"user_id", 4}, {"card", nullptr}, {"nickname", 5}},
  });
  const std::optional<robothost::records::Audience> members = ReadMemberList(list);
  ASSERT_TRUE(members.has_value());
  EXPECT_FALSE(members->everyone);
  EXPECT_EQ(members->names, (std::unordered_map<std::uint64_t, std::string>{
                                {1, "card"}, {2, "nick2"}, {3, ""}, {4, ""}}));
  // A non-array, such as an object or null, gives no list at all, which is kept apart from an
  // empty one.
  EXPECT_FALSE(ReadMemberList(json::object()).has_value());
  EXPECT_FALSE(ReadMemberList(nullptr).has_value());
}

// One fetch serves everyone who waits for it; a list lives kLifetime, a failed fetch is not
// kept, and a member who comes or goes (even during a fetch) means fetching again.
TEST(OneBotGroupMembers, ListsAreKeptForAWhileAndForgottenWhenMembersChange) {
  GroupMembers members;
  const auto start = GroupMembers::Clock::time_point{} + 1h;
  auto list = std::make_shared<const robothost::records::Audience>();
  std::vector<GroupMembers::List> got;
  const auto waiter = [&](GroupMembers::List received) { got.push_back(received); };

  EXPECT_EQ(members.Fresh(5, start), nullptr);
  // Await returns true to the caller who must start the fetch. A later caller is only queued, and
  // every queued waiter gets the result.
  EXPECT_TRUE(members.Await(5, waiter));
  EXPECT_FALSE(members.Await(5, waiter));  // under way already
  members.Fetched(5, list, start);
  EXPECT_EQ(got, (std::vector<GroupMembers::List>{list, list}));
  // A list counts as fresh for strictly less than kLifetime after its fetch.
  EXPECT_EQ(members.Fresh(5, start + GroupMembers::kLifetime - 1ms), list);
  EXPECT_EQ(members.Fresh(5, start + GroupMembers::kLifetime), nullptr);
  EXPECT_EQ(members.Fresh(6, start), nullptr);

  members.Changed(5);
  EXPECT_EQ(members.Fresh(5, start), nullptr);

  EXPECT_TRUE(members.Await(5, waiter));
  members.Changed(5);  // while the fetch is under way: its answer may predate the change
  // The result still reaches the waiters, but it is not kept, because Changed arrived during the
  // fetch.
  members.Fetched(5, list, start);
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back(), list);  // the waiter still gets it
  EXPECT_EQ(members.Fresh(5, start), nullptr);

  EXPECT_TRUE(members.Await(5, waiter));
  members.Fetched(5, nullptr, start);  // failed
  EXPECT_EQ(got.back(), nullptr);
  EXPECT_EQ(members.Fresh(5, start), nullptr);
  // A failed fetch leaves no entry and no fetch under way, so the next Await starts a fetch again.
  EXPECT_TRUE(members.Await(5, waiter));  // asked again next time

  // The table is bounded: the list fetched longest ago goes first.
  members.Fetched(5, list, start);
  for (std::int64_t group = 100; group < 100 + static_cast<std::int64_t>(GroupMembers::kMaxGroups);
       ++group) {
    ASSERT_TRUE(members.Await(group, waiter));
    members.Fetched(group, list, start + 1s);
  }
  EXPECT_EQ(members.kept(), GroupMembers::kMaxGroups);
  EXPECT_EQ(members.Fresh(5, start + 1s), nullptr);
  EXPECT_EQ(members.Fresh(100, start + 1s), list);
}

TEST(OneBotLimits, MemoryBudgetAcrossLeases) {
  // The leases share one budget of 100. Resize sets the amount a lease holds, and growth that
  // would push the total over 100 is refused. 60 + 40 = 100 fits; 60 + 41 = 101 does not.
  auto budget = std::make_shared<MemoryBudget>(100);
  MemoryBudget::Lease a(budget);
  {
    MemoryBudget::Lease b(budget);
    EXPECT_TRUE(a.Resize(60));
    EXPECT_FALSE(b.Resize(41));
    // A refused Resize leaves the lease at what it held before, here 0.
    EXPECT_EQ(b.held(), 0u);
    EXPECT_TRUE(b.Resize(40));
    EXPECT_EQ(budget->used(), 100u);
    EXPECT_TRUE(a.Resize(10));  // shrinking always works
  }
  EXPECT_EQ(budget->used(), 10u);  // a lease gives back what it held when it goes
  // Once b is gone, a alone may take the whole budget of 100.
  EXPECT_TRUE(a.Resize(100));
}

TEST(OneBotLimits, FailedLoginsBlockAndSummarise) {
  using Clock = FailedLogins::Clock;
  // The limit is 3 failures per 60 s window for each address. Record returns true only for the
  // first failure of a window, which the caller logs. After the third failure, Blocked holds until
  // the window ends at t0 + 60 s.
  FailedLogins logins(3, 60s);
  const Clock::time_point t0{};
  EXPECT_FALSE(logins.Blocked("a", t0));
  EXPECT_TRUE(logins.Record("a", t0));  // the first failure of a window is logged
  EXPECT_FALSE(logins.Record("a", t0 + 1s));
  EXPECT_FALSE(logins.Blocked("a", t0 + 1s));
  EXPECT_FALSE(logins.Record("a", t0 + 2s));
  EXPECT_TRUE(logins.Blocked("a", t0 + 3s));
  EXPECT_TRUE(logins.Blocked("a", t0 + 59s));
  EXPECT_FALSE(logins.Blocked("b", t0 + 3s));  // per address
  EXPECT_TRUE(logins.Record("b", t0 + 3s));
  EXPECT_TRUE(logins.TakeSummaries(t0 + 59s).empty());  // windows still open
  EXPECT_FALSE(logins.Blocked("a", t0 + 60s));
  // By 64 s the windows of both "a" (0 to 60 s) and "b" (3 to 63 s) have ended. Only "a" gets a
  // line, because it had failures beyond the one already logged.
  const std::vector<std::string> lines = logins.TakeSummaries(t0 + 64s);
  ASSERT_EQ(lines.size(), 1u);  // "b" failed once, already logged: no summary
  EXPECT_NE(lines[0].find("a"), std::string::npos);
  EXPECT_NE(lines[0].find("3 次"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("2 次连接"), std::string::npos) << lines[0];
  EXPECT_TRUE(logins.Record("a", t0 + 65s));  // a new window starts clean
}

// The first event of a key in a minute is the caller's to log; the rest come back as one
// count per key once the minute has ended, even when the key's next minute began first.
TEST(OneBotLimits, EventDigestLogsTheFirstOfAWindowThenOneSummary) {
  using std::chrono::seconds;
  // Each key has its own one-minute window, starting at its first event. For "a", events at 0, 1
  // and 59 s fall in the window from 0 to 60 s. Events at 61 and 62 s fall in a second window,
  // from 61 to 121 s.
  EventDigest digest;
  const EventDigest::Clock::time_point t0{};
  EXPECT_TRUE(digest.Count("a", t0));
  EXPECT_FALSE(digest.Count("a", t0 + seconds(1)));
  EXPECT_FALSE(digest.Count("a", t0 + seconds(59)));
  EXPECT_TRUE(digest.Count("b", t0 + seconds(30)));  // keys apart
  EXPECT_TRUE(digest.TakeEnded(t0 + seconds(59)).empty());
  EXPECT_TRUE(digest.Count("a", t0 + seconds(61)));  // a new window before the summary
  EXPECT_FALSE(digest.Count("a", t0 + seconds(62)));
  // The count covers every event of the window, including the logged first one, so the result is
  // 3. "b" had only its logged event, so it is left out.
  const auto ended = digest.TakeEnded(t0 + seconds(95));
  ASSERT_EQ(ended.size(), 1u);  // "b" had only its logged first event
  EXPECT_EQ(ended[0].key, "a");
  EXPECT_EQ(ended[0].count, 3);
  // An ended window is reported once, so asking again at the same time returns nothing.
  EXPECT_TRUE(digest.TakeEnded(t0 + seconds(95)).empty());
  const auto later = digest.TakeEnded(t0 + seconds(121));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].count, 2);
  EXPECT_TRUE(digest.Count("a", t0 + seconds(122)));
}

TEST(OneBotLimits, ConnectionCapRefusesAndReportsBursts) {
  // The cap is two open connections. Admit counts an admitted connection. Only the first refusal
  // of a run is to be logged, and Release returns the number of refusals in that run, here 2.
  ConnectionCap cap(2);
  EXPECT_TRUE(cap.Admit().admitted);
  EXPECT_TRUE(cap.Admit().admitted);
  const ConnectionCap::Admission first = cap.Admit();
  EXPECT_FALSE(first.admitted);
  EXPECT_TRUE(first.log_refusal);
  EXPECT_FALSE(cap.Admit().log_refusal);  // once per burst
  EXPECT_EQ(cap.Release(), 2u);           // the burst's count when there is room again
  EXPECT_EQ(cap.open(), 1u);
  EXPECT_TRUE(cap.Admit().admitted);
  // After Release, a new refusal starts a new run and is logged again.
  EXPECT_TRUE(cap.Admit().log_refusal);  // a new burst
}

TEST(OneBotNetwork, ExceptionLeavingAHandlerEndsOnlyItsOwnWork) {
  asio::io_context io;
  auto connection = std::make_shared<int>(1);
  std::weak_ptr<int> watched = connection;
  bool later_ran = false;
  // The handler holds the only reference to the connection, so it frees it when the handler is
  // destroyed.
  asio::post(io, [connection = std::move(connection)] {
    throw std::length_error("field value too large");
  });
  asio::post(io, [&] { later_ran = true; });
  // RunGuarded keeps running after a handler throws, so the later handler still runs.
  RunGuarded(io);
  EXPECT_TRUE(later_ran);
  EXPECT_TRUE(watched.expired());  // what the throwing handler held is gone with it
}

TEST(OneBotNetwork, PendingCallsMatchEchoesAndTimeOutOneByOne) {
  asio::io_context io;
  // A call left unanswered for 50 ms fails on its own timer.
  PendingCalls calls(io.get_executor(), 50ms);
  std::vector<std::string> outcomes;
  const auto record = [&outcomes](ApiResult result) {
    outcomes.push_back(result.ok ? "ok" : result.error);
  };
  // Add returns a distinct echo for each call. Answer delivers the result once and returns false
  // for an echo that is unknown, already answered or timed out.
  const std::string first = calls.Add("a", record);
  const std::string second = calls.Add("b", record);
  EXPECT_NE(first, second);
  EXPECT_TRUE(calls.Answer(second, Answer({{"status", "ok"}, {"retcode", 0}})));
  EXPECT_FALSE(calls.Answer(second, Answer({{"status", "ok"}, {"retcode", 0}})));  // once
  // run_for gives "a"'s 50 ms timer time to fire. Its callback then gets an error text that begins
  // with the call's name.
  io.run_for(500ms);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "a 超时"}));
  EXPECT_FALSE(calls.Answer(first, Answer({{"status", "ok"}, {"retcode", 0}})));  // too late
  calls.Add("c", record);
  // FailAll passes the given error to every call still waiting and leaves none pending.
  calls.FailAll("连接已断开");
  EXPECT_EQ(outcomes.back(), "连接已断开");
  EXPECT_EQ(calls.size(), 0u);
}

}  // namespace
