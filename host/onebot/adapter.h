// The transport-independent part of the OneBot adapter: the QQ accounts and their connections,
// which group messages reach the plugin (once, however many of our accounts report them), and
// how a plugin's reply becomes a message in the group (the kick rule, the names in the
// placeholders, the order of a group's replies, each account's paced send queue), and the
// host's own commands, answered before the plugin's triggers (the leaderboards: the group's
// members from the implementation, the ranking on the records thread, the reply through the
// same order and send queue). Nothing here waits for an answer: API calls carry callbacks, the
// plugin's thread only calls the plugin and the records thread only reads the records.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/core/host_commands.h"
#include "host/core/run_status.h"
#include "host/onebot/api_channel.h"
#include "host/onebot/config.h"
#include "host/onebot/event.h"
#include "host/onebot/group_members.h"
#include "host/onebot/plugin_worker.h"
#include "host/onebot/reply.h"
#include "host/onebot/send_queue.h"
#include "host/onebot/shared_groups.h"
#include "host/records/records_thread.h"

namespace robothost::onebot {

// Offered the finished reply of an HTTP POST event first (nullopt: nothing to say, or it goes
// another way); true when it answered the post with it, false when the post has been answered
// already and the reply must go through the API.
using QuickReply = std::function<bool(const std::optional<OutgoingReply>&)>;

// The network thread's loop, as the adapter uses it.
class NetworkLoop {
 public:
  virtual ~NetworkLoop() = default;
  // Runs `task` on the network thread. Any thread.
  virtual void Post(std::function<void()> task) = 0;
  // Runs `task` on the network thread after `delay`, unless the loop stops first.
  virtual void After(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// What a connection is for its account.
enum class LinkRole { kUniversal, kEvent, kApi, kForward, kHttpApi };

class Adapter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Adapter(const Config& config);
  ~Adapter();  // stops the plugin's thread (see Stop)
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // Starts the plugin's thread, which loads the plugin at `plugin_path` and registers with the
  // host API library at `cqapi_path`, and puts the host's own commands into effect. An error
  // with a Chinese message on failure, a host command's trigger that the plugin's descriptor
  // already answers among them.
  Status Start(const std::string& plugin_path, const std::string& cqapi_path);

  // The host's own commands in effect; fixed once Start has returned ok.
  const std::vector<HostCommand>& host_commands() const { return host_commands_; }

  // The thread the leaderboards read the records on (started, and outliving the adapter); set
  // before the network starts. Without one the leaderboards answer that the records cannot be
  // read.
  void SetRecords(records::RecordsThread* records) { records_ = records; }

  // The groups' switches, cooldowns and caps (outliving the adapter); set before the network
  // starts. Without one every group answers every command.
  void SetCommandGate(CommandGate* gate) { gate_ = gate; }

  // The loop every callback of the adapter runs on; set before the network starts and valid
  // until Stop.
  void SetLoop(NetworkLoop* loop) { loop_ = loop; }
  // Replaces the random source of the send queues' extra waits (`random(n)` is 0 to n). Before
  // the first message.
  void SetRandom(std::function<std::int64_t(std::int64_t)> random) { random_ = std::move(random); }

  // Network thread. A connection of account `self_id` (0: it did not say whose it is) is open
  // in `role`; its calls go to `channel`. Attaching the same channel again changes nothing.
  void Attach(std::int64_t self_id, LinkRole role, const std::shared_ptr<ApiChannel>& channel);
  // Network thread. That connection has closed (whichever accounts it was attached to).
  void Detach(const ApiChannel* channel);
  // Network thread. An HTTP API at `channel`: its own account's (`self_id`), or, with 0, the one
  // of `http_post.api_url`, which serves the account get_login_info names there and, until that
  // is known, any account without an HTTP API of its own. It is asked get_login_info now and
  // every kHttpProbeInterval: its account counts as connected only while it answers.
  // `name` says which in the log.
  void AddHttpApi(std::int64_t self_id, std::shared_ptr<ApiChannel> channel, std::string name);
  static constexpr auto kHttpProbeInterval = std::chrono::seconds(10);
  // Network thread. An HTTP POST event came from account `self_id`.
  void PostedBy(std::int64_t self_id);

  // Network thread. Queues the plugin call for `message` (reported by account
  // `message.self_id`) when it matches a trigger and no other account of ours reported it
  // already; the reply goes to `quick` first when given, otherwise (or when that declines) to
  // the group through the group's answering account, after the replies of the group's earlier
  // messages. False when nothing was queued: a twin, a message of one of our accounts, no
  // trigger matches, the text is not UTF-8, the queue is full, or the adapter has stopped.
  bool Submit(const GroupMessage& message, QuickReply quick = nullptr);

  // Network thread. A member joined or left `group`, or changed their card: its member list is
  // fetched again for the next leaderboard.
  void MembersChanged(std::int64_t group);

  // Network thread. The account a connection serves, from get_login_info on `channel` (later
  // callers of the same account keep its name); `done` gets 0 when it failed.
  void Identify(const std::shared_ptr<ApiChannel>& channel, std::function<void(std::int64_t)> done);

  // What the adapter has been doing, for the web console: accounts, messages, replies, kicks.
  RunStatus& status() { return status_; }

  // The API channel for what the plugin asks the host during the call under way (its nickname
  // lookup): the account that received the command, or, while that one has no way to send, any
  // connected account; null between calls. Any thread.
  std::shared_ptr<ApiChannel> ChannelOfRunningCall() const;

  // Stops taking work, drops what is queued, waits for the plugin call under way and unloads
  // the plugin. Safe to call more than once.
  void Stop();

 private:
  struct Pending;
  struct RecordsLink;
  struct Account;
  struct HttpApi;
  class AccountChannel;
  class LookupChannel;
  struct Login {
    bool known = false;
    std::int64_t user_id = 0;
    std::string nickname;
  };

  Account& AccountOf(std::int64_t self_id);
  std::shared_ptr<ApiChannel> Route(Account& account);
  std::shared_ptr<ApiChannel> LookupRoute(std::int64_t received_by, std::int64_t answered_by);
  std::string NoRoute(const Account& account) const;
  bool CanSend(std::int64_t self_id);
  bool IsOurAccount(std::int64_t user_id) const;
  void ReportAccount(Account& account);
  void RunPluginCall(const std::shared_ptr<Pending>& pending, const CommandEntry& entry,
                     const std::string& parameter);
  void SetRunningChannel(std::shared_ptr<ApiChannel> channel);
  void Continue(const std::shared_ptr<Pending>& pending);
  void FillSenderName(const std::shared_ptr<Pending>& pending);
  void FillRobotName(const std::shared_ptr<Pending>& pending);
  void RememberSenderName(const std::pair<std::int64_t, std::int64_t>& key,
                          const std::string& name);
  void Finish(const std::shared_ptr<Pending>& pending);
  void AnswerFromRecords(const std::shared_ptr<Pending>& pending);
  void Rank(const std::shared_ptr<Pending>& pending, const GroupMembers::List& members);
  void RecordsAnswered(std::uint64_t key, std::string reply);
  void AnswerAsHost(const std::shared_ptr<Pending>& pending, std::string reply);
  void SwitchGroup(const std::shared_ptr<Pending>& pending);
  std::string KnownName(const Account& account) const;
  std::string RobotName(const Account& account) const;
  void Enqueue(std::int64_t self_id, SendQueue::Reply reply);
  void Pump(std::int64_t self_id);
  void SendMessage(Account& account, const std::shared_ptr<ApiChannel>& channel,
                   SendQueue::Message message);
  void FetchLogin(Account& account, std::function<void(const Login&)> done);
  // get_login_info on `channel`, for Identify and the HTTP probes: while it is under way, a
  // FetchLogin whose account sends through `channel` waits for this answer instead of asking.
  void AskLogin(const std::shared_ptr<ApiChannel>& channel,
                std::function<void(const ApiResult&)> answered);
  void LearnLogin(Account& account, const ApiResult& answer);
  void Probe(const std::shared_ptr<HttpApi>& api);

  const Config config_;
  PluginWorker worker_;
  RunStatus status_;
  NetworkLoop* loop_ = nullptr;
  std::vector<HostCommand> host_commands_;
  records::RecordsThread* records_ = nullptr;
  CommandGate* gate_ = nullptr;
  // How the records thread hands a reply back; closed by Stop.
  std::shared_ptr<RecordsLink> records_link_;
  std::function<std::int64_t(std::int64_t)> random_;
  mutable std::mutex running_mutex_;
  std::shared_ptr<ApiChannel> running_channel_;  // set by the plugin's thread during a call
  // Network thread only.
  ReplyOrder order_;
  std::map<std::int64_t, std::unique_ptr<Account>> accounts_;
  std::vector<std::shared_ptr<HttpApi>> http_apis_;
  // Channels whose get_login_info (from AskLogin) is under way, and who waits for it.
  std::map<const ApiChannel*, std::vector<std::function<void()>>> identifying_;
  TwinFilter twins_;
  GroupAnswerers answerers_;
  GroupMembers members_;
  // Host commands whose ranking is under way on the records thread, by key.
  std::map<std::uint64_t, std::shared_ptr<Pending>> ranking_;
  std::uint64_t next_ranking_key_ = 0;
  std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::string, std::int64_t>>
      sender_names_;  // (group, user) -> (name, steady-clock milliseconds when fetched)
};

}  // namespace robothost::onebot
