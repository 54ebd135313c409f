// From a matching group message to a reply in the group: the accounts and the way each one
// sends, the twin filter, the queue to the plugin's thread, then, on the network thread, the
// kick, the names the placeholders need, the group's order and the account's paced send queue.
#include "host/onebot/adapter.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "host/core/command_gate.h"
#include "host/core/log.h"
#include "host/core/placeholders.h"
#include "host/core/trigger.h"
#include "host/onebot/kick.h"
#include "host/onebot/message_text.h"
#include "host/records/rankings.h"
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

const char* RoleName(LinkRole role) {
  switch (role) {
    case LinkRole::kUniversal:
      return "universal";
    case LinkRole::kEvent:
      return "event";
    case LinkRole::kApi:
      return "api";
    case LinkRole::kForward:
      return "forward";
    case LinkRole::kHttpApi:
      return "http_api";
  }
  return "?";
}

std::string AccountText(std::int64_t self_id) {
  return self_id != 0 ? "账号 " + std::to_string(self_id) : std::string("未报告账号的连接");
}

}  // namespace

// One message from its plugin call (or host command) to its reply.
struct Adapter::Pending {
  GroupMessage message;      // self_id: the account that reported it
  std::int64_t account = 0;  // the account that answers it
  QuickReply quick;
  std::uint64_t ticket = 0;
  std::string reply;  // UTF-8, placeholders still in it (a host command's: none to replace)
  std::optional<KickAsk> kick;
  const HostCommand* host = nullptr;    // the host command it runs instead of the plugin
  std::shared_ptr<ApiChannel> lookups;  // what the plugin asks the host during its call
};

// The records thread's way back: a reply is posted to the network thread only while the adapter
// runs, and Stop waits for a post under way.
struct Adapter::RecordsLink {
  std::mutex mutex;
  Adapter* adapter = nullptr;
  bool open = true;
};

// An HTTP API and whether it answered its last get_login_info.
struct Adapter::HttpApi {
  std::shared_ptr<ApiChannel> channel;
  std::string name;        // for the log
  std::int64_t owner = 0;  // the account it serves; 0 until the shared one has said
  bool up = false;
  bool probed = false;  // it has been asked at least once
};

// One QQ account: the connections it came through, its name, its send queue.
struct Adapter::Account {
  Account(std::int64_t id, const SendQueue::Settings& settings,
          std::function<std::int64_t(std::int64_t)> random)
      : self_id(id), queue(settings, std::move(random)) {}

  struct Link {
    LinkRole role;
    std::weak_ptr<ApiChannel> channel;
    const ApiChannel* key;  // identifies the connection after it has gone
  };

  const std::int64_t self_id;
  std::vector<Link> links;        // open WebSocket connections, oldest first
  std::shared_ptr<HttpApi> http;  // its HTTP API, when it has one
  bool posts = false;             // it has posted HTTP events
  Login login;
  std::vector<std::function<void(const Login&)>> login_waiters;
  SendQueue queue;
  SendHealth health;
  bool timer_set = false;
  std::size_t dropped_in_burst = 0;  // replies refused since its queue was last below half full
  std::shared_ptr<AccountChannel> channel;
};

// The account as an API channel: each call takes the account's way to send at the time it is
// made (its newest Universal or forward connection, else its API connection, else its HTTP API).
class Adapter::AccountChannel : public ApiChannel {
 public:
  AccountChannel(Adapter& adapter, std::int64_t self_id) : adapter_(adapter), self_id_(self_id) {}

  void Call(const std::string& action, json params, ApiCallback done) override {
    adapter_.loop_->Post([&adapter = adapter_, id = self_id_, action, params = std::move(params),
                          done = std::move(done)]() mutable {
      Account& account = adapter.AccountOf(id);
      const std::shared_ptr<ApiChannel> route = adapter.Route(account);
      if (!route) return done(Unanswered(adapter.NoRoute(account)));
      route->Call(action, std::move(params), std::move(done));
    });
  }
  void Post(std::function<void()> task) override { adapter_.loop_->Post(std::move(task)); }
  // The send queue asks the route itself; other calls do not depend on order.
  bool KeepsOrder() const override { return true; }

 private:
  Adapter& adapter_;
  const std::int64_t self_id_;
};

// The channel of the plugin's own lookups during a call (a nickname for @获取): the account that
// received the command when it has a way to send, else the one that answers, else any account
// that has one. A lookup only reads, so any of our accounts may ask it, and the plugin gets a
// name rather than nothing while the receiving account is between connections.
class Adapter::LookupChannel : public ApiChannel {
 public:
  LookupChannel(Adapter& adapter, std::int64_t received_by, std::int64_t answered_by)
      : adapter_(adapter), received_by_(received_by), answered_by_(answered_by) {}

  void Call(const std::string& action, json params, ApiCallback done) override {
    adapter_.loop_->Post([&adapter = adapter_, received_by = received_by_,
                          answered_by = answered_by_, action, params = std::move(params),
                          done = std::move(done)]() mutable {
      const std::shared_ptr<ApiChannel> route = adapter.LookupRoute(received_by, answered_by);
      if (!route) return done(Unanswered("没有已连接的账号"));
      route->Call(action, std::move(params), std::move(done));
    });
  }
  void Post(std::function<void()> task) override { adapter_.loop_->Post(std::move(task)); }
  bool KeepsOrder() const override { return false; }

 private:
  Adapter& adapter_;
  const std::int64_t received_by_;
  const std::int64_t answered_by_;
};

Adapter::Adapter(const Config& config)
    : config_(config),
      worker_(config.max_queued_events, config.max_queued_bytes),
      records_link_(std::make_shared<RecordsLink>()) {
  records_link_->adapter = this;
  auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
  random_ = [engine](std::int64_t n) {
    return std::uniform_int_distribution<std::int64_t>(0, n)(*engine);
  };
  // Accounts the settings name are shown from the start, connected or not.
  for (const AccountSettings& account : config_.accounts) AccountOf(account.self_id);
}

Adapter::~Adapter() { Stop(); }

Status Adapter::Start(const std::string& plugin_path, const std::string& cqapi_path) {
  if (Status started = worker_.Start(plugin_path, cqapi_path); !started.ok()) return started;
  if (const Status resolved =
          ResolveHostCommands(config_.host_commands, worker_.commands(), host_commands_);
      !resolved.ok()) {
    worker_.Stop();
    return Status::Error("主机命令的设置不能使用：" + resolved.message());
  }
  std::vector<std::string> names;
  for (const CommandEntry& entry : worker_.commands()) names.push_back(CommandName(entry));
  status_.SetCommands(std::move(names));
  names.clear();
  for (const HostCommand& command : host_commands_) names.push_back(command.name);
  status_.SetHostCommands(std::move(names));
  return Status::Ok();
}

void Adapter::Stop() {
  worker_.Stop();
  {
    const std::lock_guard lock(records_link_->mutex);
    records_link_->open = false;
  }
  // Rankings still under way hold connections (a quick reply's session): they go while the
  // network exists.
  ranking_.clear();
}

Adapter::Account& Adapter::AccountOf(std::int64_t self_id) {
  std::unique_ptr<Account>& slot = accounts_[self_id];
  if (slot == nullptr) {
    SendQueue::Settings settings;
    settings.min_interval = std::chrono::milliseconds(config_.send_min_interval_ms);
    settings.jitter = std::chrono::milliseconds(config_.send_jitter_ms);
    settings.max_replies = config_.max_queued_replies;
    slot =
        std::make_unique<Account>(self_id, settings, [this](std::int64_t n) { return random_(n); });
    slot->channel = std::make_shared<AccountChannel>(*this, self_id);
    ReportAccount(*slot);
  }
  return *slot;
}

std::shared_ptr<ApiChannel> Adapter::LookupRoute(std::int64_t received_by,
                                                 std::int64_t answered_by) {
  for (const std::int64_t id : {received_by, answered_by}) {
    if (const auto known = accounts_.find(id); known != accounts_.end()) {
      if (auto route = Route(*known->second)) return route;
    }
  }
  for (const auto& [id, account] : accounts_) {
    if (auto route = Route(*account)) return route;
  }
  return nullptr;
}

std::shared_ptr<ApiChannel> Adapter::Route(Account& account) {
  for (const LinkRole wanted : {LinkRole::kUniversal, LinkRole::kApi}) {
    for (auto link = account.links.rbegin(); link != account.links.rend(); ++link) {
      const bool fits = wanted == LinkRole::kApi ? link->role == LinkRole::kApi
                                                 : link->role == LinkRole::kUniversal ||
                                                       link->role == LinkRole::kForward;
      if (!fits) continue;
      if (auto channel = link->channel.lock()) return channel;
    }
  }
  if (account.http) return account.http->channel;
  // The API of http_post.api_url serves everyone until it has said whose it is.
  for (const auto& api : http_apis_) {
    if (api->owner == 0 && account.posts) return api->channel;
  }
  // Connections that never said whose they are (no X-Self-ID) stand in for the named account
  // when it is the only one: one implementation of one account, as before accounts were told
  // apart. With several accounts that could make another account speak, so it never does.
  if (account.self_id != 0) {
    const auto unnamed = accounts_.find(0);
    const bool alone = std::none_of(accounts_.begin(), accounts_.end(), [&](const auto& entry) {
      return entry.first != 0 && entry.first != account.self_id && !entry.second->links.empty();
    });
    if (unnamed != accounts_.end() && alone) return Route(*unnamed->second);
  }
  return nullptr;
}

std::string Adapter::NoRoute(const Account& account) const {
  const bool events_only = std::any_of(account.links.begin(), account.links.end(), [](auto& l) {
    return l.role == LinkRole::kEvent && !l.channel.expired();
  });
  return AccountText(account.self_id) +
         (events_only ? " 只有 Event 连接，没有 X-Client-Role 为 API 的连接可以发送"
                      : " 没有可以发送的连接");
}

bool Adapter::CanSend(std::int64_t self_id) { return Route(AccountOf(self_id)) != nullptr; }

bool Adapter::IsOurAccount(std::int64_t user_id) const {
  return user_id != 0 && (accounts_.contains(user_id) || FindAccount(config_, user_id) != nullptr);
}

// Tells the console what the account looks like now.
void Adapter::ReportAccount(Account& account) {
  std::vector<std::string> roles;
  bool open = false;
  for (const Account::Link& link : account.links) {
    if (link.channel.expired()) continue;
    open = true;
    roles.emplace_back(RoleName(link.role));
  }
  const HttpApi* http = account.http.get();
  if (http == nullptr && account.posts) {
    for (const auto& api : http_apis_) {
      if (api->owner == 0) http = api.get();
    }
  }
  if (account.posts) roles.emplace_back("http_post");
  if (http != nullptr) roles.emplace_back("http_api");
  // An HTTP account is there while its API answers: posts alone cannot carry a reply.
  const bool connected = open || (http != nullptr && http->up);
  const std::string name = KnownName(account);
  const std::size_t queued = account.queue.size();
  std::optional<RunStatus::Clock::time_point> oldest;
  if (const auto since = account.queue.oldest()) {
    oldest = RunStatus::Clock::now() -
             std::chrono::duration_cast<RunStatus::Clock::duration>(Clock::now() - *since);
  }
  const bool suspected = account.health.suspected();
  status_.UpdateAccount(account.self_id, [&](RunStatus::Account& shown) {
    shown.connected = connected;
    shown.roles = roles;
    shown.name = name;
    shown.queued = queued;
    shown.oldest_queued_at = oldest;
    shown.risk_suspected = suspected;
  });
}

void Adapter::Attach(std::int64_t self_id, LinkRole role,
                     const std::shared_ptr<ApiChannel>& channel) {
  Account& account = AccountOf(self_id);
  for (const Account::Link& link : account.links) {
    if (link.key == channel.get()) return;
  }
  account.links.push_back(Account::Link{role, channel, channel.get()});
  ReportAccount(account);
  // Its name for the console, learnt now rather than at the first [cqname].
  if (self_id != 0 && role != LinkRole::kEvent && KnownName(account).empty() &&
      account.login_waiters.empty()) {
    FetchLogin(account, [](const Login&) {});
  }
  Pump(self_id);
}

void Adapter::Detach(const ApiChannel* channel) {
  for (auto& [self_id, account] : accounts_) {
    const auto gone = std::remove_if(account->links.begin(), account->links.end(),
                                     [channel](const Account::Link& link) {
                                       return link.key == channel || link.channel.expired();
                                     });
    if (gone == account->links.end()) continue;
    account->links.erase(gone, account->links.end());
    ReportAccount(*account);
  }
}

void Adapter::AddHttpApi(std::int64_t self_id, std::shared_ptr<ApiChannel> channel,
                         std::string name) {
  auto api = std::make_shared<HttpApi>();
  api->channel = std::move(channel);
  api->name = std::move(name);
  api->owner = self_id;
  if (self_id != 0) AccountOf(self_id).http = api;
  http_apis_.push_back(api);
  Probe(api);
}

void Adapter::Probe(const std::shared_ptr<HttpApi>& api) {
  AskLogin(api->channel, [this, api](const ApiResult& answer) {
    const bool up = answer.ok;
    if (up != api->up || (!up && !api->probed)) {
      if (up) {
        LogInfo("HTTP API " + api->name + " 可以访问");
      } else {
        LogWarning("HTTP API " + api->name + " 无法访问：" + answer.error);
      }
    }
    api->up = up;
    api->probed = true;
    std::int64_t named = 0;
    if (up && answer.data.is_object()) {
      named = answer.data.value("user_id", std::int64_t{0});
    }
    if (api->owner == 0 && named != 0) {
      api->owner = named;
      Account& owner = AccountOf(named);
      if (owner.http == nullptr) owner.http = api;
    }
    if (api->owner != 0) LearnLogin(AccountOf(api->owner), answer);
    for (auto& [self_id, account] : accounts_) ReportAccount(*account);
    loop_->After(kHttpProbeInterval, [this, api] { Probe(api); });
  });
}

void Adapter::PostedBy(std::int64_t self_id) {
  Account& account = AccountOf(self_id);
  if (std::exchange(account.posts, true)) return;
  ReportAccount(account);
}

bool Adapter::Submit(const GroupMessage& message, QuickReply quick) {
  AccountOf(message.self_id);
  status_.UpdateAccount(message.self_id,
                        [](RunStatus::Account& shown) { ++shown.messages_received; });
  // Our other accounts in the group are not players: answering them would let two of our
  // accounts talk to each other.
  if (message.user_id != message.self_id && IsOurAccount(message.user_id)) {
    LogDebug("忽略本程序另一个账号 " + std::to_string(message.user_id) + " 的消息");
    return false;
  }
  if (accounts_.size() > 1 && !twins_.FirstReport(message.self_id, message, Clock::now())) {
    LogDebug("群 " + std::to_string(message.group_id) + " 的这条消息已由另一个账号报告，不再处理");
    return false;
  }
  status_.MessageSeen();
  const std::optional<std::string> line = text::Utf8ToGb18030(message.text);
  if (!line) {
    LogWarning("群 " + std::to_string(message.group_id) + " 的消息不是有效的 UTF-8，已忽略");
    return false;
  }
  // The host's own commands come before the plugin's triggers.
  const HostCommand* host = MatchHostCommand(host_commands_, *line);
  std::optional<TriggerMatch> match;
  if (host == nullptr) {
    match = MatchTrigger(worker_.commands(), *line);
    if (!match) return false;
  }
  // A group that is off still hears its switches; they count toward no limit.
  if (gate_ != nullptr && (host == nullptr || !IsGroupSwitch(host->id)) &&
      !AdmitCommand(*gate_, status_, std::to_string(message.group_id),
                    std::to_string(message.user_id), Clock::now())) {
    return false;
  }
  auto pending = std::make_shared<Pending>();
  pending->message = message;
  pending->account = answerers_.Choose(message.group_id, message.self_id,
                                       [this](std::int64_t id) { return CanSend(id); });
  pending->quick = std::move(quick);
  // Queued calls run in arrival order: the place in the group's line is taken in that order.
  pending->ticket = order_.Reserve(message.group_id);
  if (host != nullptr) {
    pending->host = host;
    LogInfo("群 " + std::to_string(message.group_id) + " 的 " + std::to_string(message.user_id) +
            " 使用了主机命令 " + host->name);
    AnswerFromRecords(pending);
    return true;
  }
  pending->lookups = std::make_shared<LookupChannel>(*this, message.self_id, pending->account);
  const CommandEntry& entry = *match->entry;
  const std::size_t bytes = kQueuedCallOverhead + message.text.size() + message.sender_name.size() +
                            match->parameter.size();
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
  SetRunningChannel(pending->lookups);
  PluginOutcome outcome = worker_.Call(entry.export_name, args);
  SetRunningChannel(nullptr);
  pending->reply = text::Gb18030ToUtf8(outcome.reply);
  if (!pending->reply.empty()) status_.CommandAnswered(CommandName(entry));
  pending->kick = std::move(outcome.kick);
  if (outcome.further_kicks > 0) LogWarning("插件在一次调用里多次请求踢人，只处理第一次");
  loop_->Post([this, pending] { Continue(pending); });
}

std::shared_ptr<ApiChannel> Adapter::ChannelOfRunningCall() const {
  const std::lock_guard lock(running_mutex_);
  return running_channel_;
}

void Adapter::SetRunningChannel(std::shared_ptr<ApiChannel> channel) {
  const std::lock_guard lock(running_mutex_);
  running_channel_ = std::move(channel);
}

// The kick and the lookups go through the account that answers, like the reply.
void Adapter::Continue(const std::shared_ptr<Pending>& pending) {
  if (!pending->kick) return FillSenderName(pending);
  const KickAsk ask = std::move(*pending->kick);
  pending->kick.reset();
  GroupMessage message = pending->message;
  message.self_id = pending->account;
  ResolveKick(
      AccountOf(pending->account).channel, message, ask, config_.operators,
      [this, pending](KickResult result) {
        status_.KickAsked({RunStatus::Clock::now(), std::to_string(pending->message.group_id),
                           std::to_string(pending->message.user_id), result.member, !result.refused,
                           result.refused ? result.reason : ""});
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
  AccountOf(pending->account)
      .channel->Call("get_group_member_info",
                     json{{"group_id", message.group_id}, {"user_id", message.user_id}},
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
  Account& account = AccountOf(pending->account);
  const AccountSettings* settings = FindAccount(config_, account.self_id);
  const bool named =
      !config_.bot_name.empty() || (settings != nullptr && !settings->bot_name.empty());
  if (named || pending->reply.find("[cqname]") == std::string::npos) return Finish(pending);
  FetchLogin(account, [this, pending](const Login&) { Finish(pending); });
}

// The account's own name: from its settings, the global bot_name, its nickname; empty while
// none of them is known.
std::string Adapter::KnownName(const Account& account) const {
  if (const AccountSettings* settings = FindAccount(config_, account.self_id);
      settings != nullptr && !settings->bot_name.empty()) {
    return settings->bot_name;
  }
  if (!config_.bot_name.empty()) return config_.bot_name;
  return account.login.nickname;
}

// [cqname]: the known name, else the account's number.
std::string Adapter::RobotName(const Account& account) const {
  std::string name = KnownName(account);
  if (!name.empty()) return name;
  return account.self_id != 0 ? std::to_string(account.self_id) : std::string("机器人");
}

void Adapter::Finish(const std::shared_ptr<Pending>& pending) {
  Account& account = AccountOf(pending->account);
  std::optional<OutgoingReply> outgoing;
  if (!pending->reply.empty()) {
    const std::string robot_name = RobotName(account);
    Placeholders values;
    values.sender_name = pending->message.sender_name;
    values.robot_name = robot_name;
    values.line_break = "\n";
    // A host command's reply holds members' names, which are not the host's to replace.
    outgoing = OutgoingReply{
        pending->message.group_id, pending->message.user_id,
        pending->host != nullptr ? pending->reply : ReplacePlaceholders(pending->reply, values),
        config_.auto_escape, config_.at_sender};
  }
  const std::int64_t group = pending->message.group_id;
  if (pending->quick) {
    // The post's answer is a send by the implementation that posted it: only when that account
    // answers, and only when its pacing allows a message now.
    const bool may_answer = outgoing && pending->account == pending->message.self_id &&
                            account.queue.TakeTurn(Clock::now());
    if (may_answer && pending->quick(outgoing)) {
      status_.UpdateAccount(account.self_id, [](RunStatus::Account& shown) {
        ++shown.replies_sent;
        ++shown.messages_sent;
      });
      return order_.Ready(group, pending->ticket, nullptr);
    }
    if (!may_answer) pending->quick(std::nullopt);
  }
  if (!outgoing) return order_.Ready(group, pending->ticket, nullptr);
  SendQueue::Reply reply{group, outgoing->user_id, std::move(outgoing->text), {}};
  order_.Ready(
      group, pending->ticket,
      [this, id = account.self_id, reply = std::move(reply)](std::function<void()> sent) mutable {
        // The send queue keeps the order from here on.
        Enqueue(id, std::move(reply));
        sent();
      });
}

// A leaderboard needs the group's members, then the records thread. The list is asked for
// through the account that received the command while it can send (else the one that answers),
// and kept a few minutes for the group.
void Adapter::AnswerFromRecords(const std::shared_ptr<Pending>& pending) {
  if (IsGroupSwitch(pending->host->id)) return SwitchGroup(pending);
  if (!records::IsLeaderboard(pending->host->id)) return AnswerAsHost(pending, {});
  if (records_ == nullptr) {
    return AnswerAsHost(pending, "读不到插件的记录，暂时无法排名。");
  }
  const std::int64_t group = pending->message.group_id;
  if (GroupMembers::List members = members_.Fresh(group, Clock::now())) {
    return Rank(pending, members);
  }
  if (!members_.Await(group,
                      [this, pending](GroupMembers::List members) { Rank(pending, members); })) {
    return;  // a fetch for the group is under way already
  }
  const std::int64_t asker =
      CanSend(pending->message.self_id) ? pending->message.self_id : pending->account;
  AccountOf(asker).channel->Call(
      "get_group_member_list", json{{"group_id", group}}, [this, group](ApiResult answer) {
        GroupMembers::List members;
        if (answer.ok) {
          if (std::optional<records::Audience> read = ReadMemberList(answer.data)) {
            members = std::make_shared<const records::Audience>(std::move(*read));
          }
        }
        if (members == nullptr) {
          LogWarning("无法取得群 " + std::to_string(group) +
                     " 的成员列表（get_group_member_list）：" +
                     (answer.ok ? std::string("data 不是数组") : answer.error));
        }
        members_.Fetched(group, members, Clock::now());
      });
}

// Ranks on the records thread; the reply comes back to the network thread by its key.
void Adapter::Rank(const std::shared_ptr<Pending>& pending, const GroupMembers::List& members) {
  if (members == nullptr) {
    return AnswerAsHost(pending, "暂时拿不到本群的成员列表，请稍后再试。");
  }
  const GroupMessage& message = pending->message;
  std::string name = message.sender_name;
  const auto listed = members->names.find(static_cast<std::uint64_t>(message.user_id));
  if (listed != members->names.end() && !listed->second.empty()) name = listed->second;
  const std::uint64_t key = ++next_ranking_key_;
  const bool posted = records_->Post([link = records_link_, key, command = pending->host->id,
                                      members, asker = std::to_string(message.user_id),
                                      name](records::UserCache& users) {
    std::string reply = records::LeaderboardReply(command, users.Current(), *members, asker, name);
    const std::lock_guard lock(link->mutex);
    if (!link->open) return;
    link->adapter->loop_->Post([adapter = link->adapter, key, reply = std::move(reply)]() mutable {
      adapter->RecordsAnswered(key, std::move(reply));
    });
  });
  if (!posted) {
    LogWarning("等待排名的主机命令已达上限，群 " + std::to_string(message.group_id) +
               " 的这条没有回答");
    return AnswerAsHost(pending, "排行榜正忙，请稍后再试。");
  }
  ranking_.emplace(key, pending);
}

void Adapter::RecordsAnswered(std::uint64_t key, std::string reply) {
  const auto found = ranking_.find(key);
  if (found == ranking_.end()) return;
  const std::shared_ptr<Pending> pending = std::move(found->second);
  ranking_.erase(found);
  AnswerAsHost(pending, std::move(reply));
}

void Adapter::AnswerAsHost(const std::shared_ptr<Pending>& pending, std::string reply) {
  pending->reply = std::move(reply);
  if (!pending->reply.empty()) status_.HostCommandAnswered(pending->host->name);
  Finish(pending);
}

// The sender's role comes from the event, else from a member lookup through the answering
// account; operators need neither.
void Adapter::SwitchGroup(const std::shared_ptr<Pending>& pending) {
  const GroupMessage& message = pending->message;
  const bool is_operator = config_.operators.contains(message.user_id);
  const auto apply = [this, pending, is_operator](GroupRole role) {
    const GroupMessage& asked = pending->message;
    if (gate_ == nullptr) return AnswerAsHost(pending, std::string(kGroupSwitchFailed));
    AnswerAsHost(pending, SwitchGroupForMember(*gate_, std::to_string(asked.group_id),
                                               std::to_string(asked.user_id),
                                               pending->host->id == HostCommandId::kGroupOn,
                                               MayManageGroup(role, is_operator)));
  };
  if (is_operator || message.sender_role != GroupRole::kUnknown) {
    return apply(message.sender_role);
  }
  AccountOf(pending->account)
      .channel->Call("get_group_member_info",
                     json{{"group_id", message.group_id}, {"user_id", message.user_id}},
                     [this, pending, apply](ApiResult answer) {
                       const MemberLookup lookup = ReadMemberLookup(answer);
                       if (lookup.kind == MemberLookup::Kind::kFailed) {
                         LogWarning("查询 " + std::to_string(pending->message.user_id) +
                                    " 在群里的身份失败，没有开关宠物系统：" + answer.error);
                         return AnswerAsHost(pending, std::string(kMemberLookupFailed));
                       }
                       apply(lookup.role);
                     });
}

void Adapter::MembersChanged(std::int64_t group) {
  LogDebug("群 " + std::to_string(group) + " 的成员有变动，下次排名时重新获取成员列表");
  members_.Changed(group);
}

void Adapter::Enqueue(std::int64_t self_id, SendQueue::Reply reply) {
  Account& account = AccountOf(self_id);
  reply.queued_at = Clock::now();
  const std::int64_t group = reply.group;
  if (!account.queue.Push(std::move(reply))) {
    status_.UpdateAccount(self_id, [](RunStatus::Account& shown) { ++shown.replies_dropped; });
    if (account.dropped_in_burst++ == 0) {
      LogWarning(AccountText(self_id) + " 等待发送的回复已达上限 max_queued_replies（" +
                 std::to_string(config_.max_queued_replies) + " 条），发往群 " +
                 std::to_string(group) + " 的回复和随后的回复被丢弃，直到队列回落");
    }
    return;
  }
  Pump(self_id);
}

// Sends what the account's pacing allows now, and sets a timer for the rest.
void Adapter::Pump(std::int64_t self_id) {
  Account& account = AccountOf(self_id);
  const std::shared_ptr<ApiChannel> route = Route(account);
  if (!route) {
    const std::vector<SendQueue::Reply> lost = account.queue.TakeAll();
    if (!lost.empty()) {
      LogWarning(NoRoute(account) + "：" + std::to_string(lost.size()) +
                 " 条回复没有发出（首条发往群 " + std::to_string(lost.front().group) + "）");
    }
  } else {
    while (std::optional<SendQueue::Message> message =
               account.queue.Take(Clock::now(), !route->KeepsOrder())) {
      SendMessage(account, route, std::move(*message));
    }
  }
  if (account.dropped_in_burst > 0 && account.queue.size() <= config_.max_queued_replies / 2) {
    LogWarning(AccountText(self_id) + " 的发送队列已回落到 " +
               std::to_string(account.queue.size()) + " 条；队列满时共丢弃了 " +
               std::to_string(account.dropped_in_burst) + " 条回复");
    account.dropped_in_burst = 0;
  }
  if (const auto next = account.queue.NextAt(); next && !account.timer_set) {
    account.timer_set = true;
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    loop_->After(std::max(delay, std::chrono::milliseconds(0)), [this, self_id] {
      AccountOf(self_id).timer_set = false;
      Pump(self_id);
    });
  }
  ReportAccount(account);
}

void Adapter::SendMessage(Account& account, const std::shared_ptr<ApiChannel>& channel,
                          SendQueue::Message message) {
  std::vector<std::pair<std::int64_t, std::string>> parts;
  for (SendQueue::Reply& reply : message.replies)
    parts.emplace_back(reply.user, std::move(reply.text));
  channel->Call(
      "send_group_msg",
      GroupMessageParams(message.group, parts, config_.auto_escape, config_.at_sender),
      [this, self_id = account.self_id, group = message.group,
       count = parts.size()](ApiResult answer) {
        Account& sender = AccountOf(self_id);
        status_.UpdateAccount(self_id, [&](RunStatus::Account& shown) {
          if (answer.ok) {
            shown.replies_sent += static_cast<std::int64_t>(count);
            ++shown.messages_sent;
          } else {
            ++shown.send_failures[answer.retcode];
          }
        });
        // A failed or timed-out send may still have gone out (retcode 1200 often has): it is
        // never repeated, so a group never reads a reply twice.
        if (!answer.ok) {
          LogWarning(AccountText(self_id) + " 向群 " + std::to_string(group) +
                     " 发送回复失败（retcode " + std::to_string(answer.retcode) + "，" +
                     std::to_string(count) + " 条回复，不会重发）：" + answer.error);
        }
        switch (sender.health.Record(answer.ok)) {
          case SendHealth::Change::kSuspected:
            LogWarning(AccountText(self_id) + " 连续 " + std::to_string(SendHealth::kSuspectAfter) +
                       " 次发送失败或超时，可能被风控：请暂停该账号或调大 send_min_interval_ms");
            break;
          case SendHealth::Change::kCleared:
            LogInfo(AccountText(self_id) + " 发送恢复正常");
            break;
          case SendHealth::Change::kNone:
            break;
        }
        sender.queue.Answered(Clock::now());
        Pump(self_id);
      });
}

void Adapter::Identify(const std::shared_ptr<ApiChannel>& channel,
                       std::function<void(std::int64_t)> done) {
  AskLogin(channel, [this, done = std::move(done)](const ApiResult& answer) {
    std::int64_t id = 0;
    if (answer.ok && answer.data.is_object()) id = answer.data.value("user_id", std::int64_t{0});
    if (id != 0) {
      LearnLogin(AccountOf(id), answer);
    } else {
      LogWarning("get_login_info 失败，不知道这个连接属于哪个账号：" + answer.error);
    }
    done(id);
  });
}

void Adapter::AskLogin(const std::shared_ptr<ApiChannel>& channel,
                       std::function<void(const ApiResult&)> answered) {
  identifying_[channel.get()];
  channel->Call("get_login_info", json::object(),
                [this, key = channel.get(), answered = std::move(answered)](ApiResult answer) {
                  answered(answer);
                  const auto waiting = identifying_.find(key);
                  if (waiting == identifying_.end()) return;
                  std::vector<std::function<void()>> waiters = std::move(waiting->second);
                  identifying_.erase(waiting);
                  for (auto& waiter : waiters) waiter();
                });
}

void Adapter::FetchLogin(Account& account, std::function<void(const Login&)> done) {
  if (account.login.known) return done(account.login);
  account.login_waiters.push_back(std::move(done));
  if (account.login_waiters.size() > 1) return;  // a call is under way; its answer serves all
  const auto answered = [this, self_id = account.self_id] {
    std::vector<std::function<void(const Login&)>> waiters;
    Account& asked = AccountOf(self_id);
    waiters.swap(asked.login_waiters);
    for (auto& waiter : waiters) waiter(asked.login);
  };
  // The channel is asking already (a forward connection learning its account, an HTTP API's
  // probe): that answer serves this account too.
  if (const auto route = Route(account)) {
    if (const auto asking = identifying_.find(route.get()); asking != identifying_.end()) {
      asking->second.push_back(answered);
      return;
    }
  }
  account.channel->Call("get_login_info", json::object(),
                        [this, self_id = account.self_id, answered](ApiResult answer) {
                          LearnLogin(AccountOf(self_id), answer);
                          answered();
                        });
}

void Adapter::LearnLogin(Account& account, const ApiResult& answer) {
  if (!answer.ok || !answer.data.is_object()) {
    LogWarning(AccountText(account.self_id) + " 的 get_login_info 失败：" + answer.error);
    return;
  }
  const auto nickname = answer.data.find("nickname");
  const auto user_id = answer.data.find("user_id");
  if (nickname != answer.data.end() && nickname->is_string()) {
    account.login.nickname = nickname->get<std::string>();
  }
  if (user_id != answer.data.end() && user_id->is_number_integer()) {
    account.login.user_id = user_id->get<std::int64_t>();
  }
  account.login.known = !account.login.nickname.empty();
  ReportAccount(account);
}

}  // namespace robothost::onebot
