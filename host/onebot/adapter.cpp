// From a matching group message to a reply in the group: the queue to the plugin's thread, then,
// on the network thread, the kick, the names the placeholders need, and the group's order.
#include "host/onebot/adapter.h"

#include <chrono>

#include "host/core/placeholders.h"
#include "host/core/trigger.h"
#include "host/onebot/kick.h"
#include "host/onebot/log.h"
#include "host/onebot/message_text.h"
#include "host/text/gb18030.h"

namespace robothost::onebot {
namespace {

using nlohmann::json;

// A group's card or nickname looked up for an event without a sender stays this long.
constexpr std::int64_t kSenderNameLifetimeMs = 5 * 60 * 1000;
constexpr std::size_t kMaxSenderNames = 10000;

// What a queued plugin call holds besides its texts: the message, the plugin's arguments, the
// closures and the queue's own bookkeeping.
constexpr std::size_t kQueuedCallOverhead = 512;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// One message from its plugin call to its reply.
struct Adapter::Pending {
  GroupMessage message;
  std::shared_ptr<ApiChannel> channel;
  QuickReply quick;
  std::uint64_t ticket = 0;
  std::string reply;  // UTF-8, placeholders still in it
  std::optional<KickAsk> kick;
};

Adapter::Adapter(const Config& config)
    : config_(config), worker_(config.max_queued_events, config.max_queued_bytes) {}

Adapter::~Adapter() { Stop(); }

bool Adapter::Start(const std::string& plugin_path, const std::string& cqapi_path,
                    std::string& error) {
  if (!worker_.Start(plugin_path, cqapi_path, error)) return false;
  std::vector<std::string> names;
  for (const CommandEntry& entry : worker_.commands()) names.push_back(CommandName(entry));
  status_.SetCommands(std::move(names));
  return true;
}

void Adapter::Stop() { worker_.Stop(); }

bool Adapter::Submit(const GroupMessage& message, std::shared_ptr<ApiChannel> channel,
                     QuickReply quick) {
  status_.MessageSeen();
  const std::optional<std::string> line = text::Utf8ToGb18030(message.text);
  if (!line) {
    LogWarning("群 " + std::to_string(message.group_id) + " 的消息不是有效的 UTF-8，已忽略");
    return false;
  }
  std::optional<TriggerMatch> match = MatchTrigger(worker_.commands(), *line);
  if (!match) return false;
  const CommandEntry& entry = *match->entry;
  auto pending = std::make_shared<Pending>();
  pending->message = message;
  pending->channel = std::move(channel);
  pending->quick = std::move(quick);
  const std::size_t bytes = kQueuedCallOverhead + message.text.size() +
                            message.sender_name.size() + match->parameter.size();
  // Queued calls run in arrival order: the place in the group's line is taken in that order.
  pending->ticket = order_.Reserve(message.group_id);
  const bool queued = worker_.Enqueue(
      [this, pending, &entry, parameter = std::move(match->parameter)] {
        RunPluginCall(pending, entry, parameter);
      },
      bytes);
  if (!queued) {
    order_.Ready(message.group_id, pending->ticket, nullptr);
    return false;
  }
  LogInfo("群 " + std::to_string(message.group_id) + " 的 " + std::to_string(message.user_id) +
          " 触发了 " + text::Gb18030ToUtf8(entry.export_name));
  return true;
}

void Adapter::RunPluginCall(const std::shared_ptr<Pending>& pending, const CommandEntry& entry,
                            const std::string& parameter) {
  cqp::CommandArgs args;
  args.parameter = parameter;
  args.group = std::to_string(pending->message.group_id);
  args.sender = std::to_string(pending->message.user_id);
  SetRunningChannel(pending->channel);
  PluginOutcome outcome = worker_.Call(entry.export_name, args);
  SetRunningChannel(nullptr);
  pending->reply = text::Gb18030ToUtf8(outcome.reply);
  if (!pending->reply.empty()) status_.CommandAnswered(CommandName(entry));
  pending->kick = std::move(outcome.kick);
  if (outcome.further_kicks > 0) LogWarning("插件在一次调用里多次请求踢人，只处理第一次");
  pending->channel->Post([this, pending] { Continue(pending); });
}

std::shared_ptr<ApiChannel> Adapter::ChannelOfRunningCall() const {
  const std::lock_guard lock(running_mutex_);
  return running_channel_;
}

void Adapter::SetRunningChannel(std::shared_ptr<ApiChannel> channel) {
  const std::lock_guard lock(running_mutex_);
  running_channel_ = std::move(channel);
}

void Adapter::Continue(const std::shared_ptr<Pending>& pending) {
  if (!pending->kick) return FillSenderName(pending);
  const KickAsk ask = std::move(*pending->kick);
  pending->kick.reset();
  ResolveKick(pending->channel, pending->message, ask, config_.operators,
              [this, pending](KickResult result) {
                status_.KickAsked({RunStatus::Clock::now(),
                                   std::to_string(pending->message.group_id),
                                   std::to_string(pending->message.user_id), result.member,
                                   !result.refused, result.refused ? result.reason : ""});
                // The plugin always claims success; the chat hears what really happened.
                if (result.refused) {
                  pending->reply = "[name]，没有踢出 " + result.member + "：" + result.reason;
                }
                FillSenderName(pending);
              });
}

// An event without a sender leaves [name] to a lookup, kept a few minutes per member; when the
// lookup fails the QQ number stands in.
void Adapter::FillSenderName(const std::shared_ptr<Pending>& pending) {
  GroupMessage& message = pending->message;
  if (!message.sender_name.empty() || pending->reply.find("[name]") == std::string::npos) {
    return FillRobotName(pending);
  }
  const auto key = std::pair(message.group_id, message.user_id);
  if (const auto cached = sender_names_.find(key);
      cached != sender_names_.end() && NowMs() - cached->second.second < kSenderNameLifetimeMs) {
    message.sender_name = cached->second.first;
    return FillRobotName(pending);
  }
  pending->channel->Call(
      "get_group_member_info", json{{"group_id", message.group_id}, {"user_id", message.user_id}},
      [this, pending, key](ApiResult answer) {
        std::string name;
        if (answer.ok && answer.data.is_object()) {
          name = answer.data.value("card", std::string());
          if (name.empty()) name = answer.data.value("nickname", std::string());
        }
        if (name.empty()) {
          LogWarning("事件没有 sender，查询 " + std::to_string(key.second) +
                     " 的群名片也失败了，[name] 用 QQ 号代替：" + answer.error);
          name = std::to_string(key.second);
        } else {
          RememberSenderName(key, name);
        }
        pending->message.sender_name = name;
        FillRobotName(pending);
      });
}

// Keeps a looked-up name for a while; the table is bounded, its expired entries going first.
void Adapter::RememberSenderName(const std::pair<std::int64_t, std::int64_t>& key,
                                 const std::string& name) {
  const std::int64_t now = NowMs();
  if (sender_names_.size() >= kMaxSenderNames) {
    std::erase_if(sender_names_, [now](const auto& entry) {
      return now - entry.second.second >= kSenderNameLifetimeMs;
    });
    if (sender_names_.size() >= kMaxSenderNames) sender_names_.clear();
  }
  sender_names_[key] = {name, now};
}

void Adapter::FillRobotName(const std::shared_ptr<Pending>& pending) {
  if (!config_.bot_name.empty() || pending->reply.find("[cqname]") == std::string::npos) {
    return Finish(pending);
  }
  FetchLogin(pending->channel, [this, pending](const Login&) { Finish(pending); });
}

std::string Adapter::RobotName(const GroupMessage& message) const {
  if (!config_.bot_name.empty()) return config_.bot_name;
  if (!login_.nickname.empty()) return login_.nickname;
  return message.self_id != 0 ? std::to_string(message.self_id) : std::string("机器人");
}

void Adapter::Finish(const std::shared_ptr<Pending>& pending) {
  std::optional<OutgoingReply> outgoing;
  if (!pending->reply.empty()) {
    const std::string robot_name = RobotName(pending->message);
    Placeholders values;
    values.sender_name = pending->message.sender_name;
    values.robot_name = robot_name;
    values.line_break = "\n";
    outgoing = OutgoingReply{pending->message.group_id, pending->message.user_id,
                             ReplacePlaceholders(pending->reply, values), config_.auto_escape,
                             config_.at_sender};
  }
  const std::int64_t group = pending->message.group_id;
  if ((pending->quick && pending->quick(outgoing)) || !outgoing) {
    return order_.Ready(group, pending->ticket, nullptr);
  }
  order_.Ready(group, pending->ticket,
               [channel = pending->channel,
                reply = std::move(*outgoing)](std::function<void()> sent) {
                 SendReply(*channel, reply, std::move(sent));
               });
}

void Adapter::SendReply(ApiChannel& channel, const OutgoingReply& reply,
                        std::function<void()> sent) {
  const bool keeps_order = channel.KeepsOrder();
  channel.Call("send_group_msg", reply.SendGroupMessageParams(),
               [group = reply.group_id, keeps_order, sent](ApiResult answer) {
                 if (!answer.ok) {
                   LogWarning("向群 " + std::to_string(group) + " 发送回复失败：" + answer.error);
                 }
                 if (!keeps_order) sent();
               });
  // One connection delivers calls in order: the next reply may follow without waiting.
  if (keeps_order) sent();
}

void Adapter::LearnSelfId(const std::shared_ptr<ApiChannel>& channel,
                          std::function<void(std::int64_t)> done) {
  FetchLogin(channel, [done = std::move(done)](const Login& login) { done(login.user_id); });
}

void Adapter::FetchLogin(const std::shared_ptr<ApiChannel>& channel,
                         std::function<void(const Login&)> done) {
  if (login_.known) return done(login_);
  login_waiters_.push_back(std::move(done));
  if (login_waiters_.size() > 1) return;  // a call is under way; its answer serves everyone
  channel->Call("get_login_info", json::object(), [this](ApiResult answer) {
    if (answer.ok && answer.data.is_object()) {
      const auto nickname = answer.data.find("nickname");
      const auto user_id = answer.data.find("user_id");
      if (nickname != answer.data.end() && nickname->is_string()) {
        login_.nickname = nickname->get<std::string>();
      }
      if (user_id != answer.data.end() && user_id->is_number_integer()) {
        login_.user_id = user_id->get<std::int64_t>();
      }
      login_.known = !login_.nickname.empty();
    } else {
      LogWarning("get_login_info 失败：" + answer.error);
    }
    std::vector<std::function<void(const Login&)>> waiters;
    waiters.swap(login_waiters_);
    for (auto& waiter : waiters) waiter(login_);
  });
}

}  // namespace robothost::onebot
