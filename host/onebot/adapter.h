// The transport-independent part of the OneBot adapter: which group messages reach the plugin,
// and how a plugin's reply becomes a message in the group (the kick rule, the names in the
// placeholders, the order of a group's replies). Nothing here waits for an answer: API calls
// carry callbacks, and the plugin's thread only calls the plugin.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/run_status.h"
#include "host/onebot/api_channel.h"
#include "host/onebot/config.h"
#include "host/onebot/event.h"
#include "host/onebot/plugin_worker.h"
#include "host/onebot/reply.h"

namespace robothost::onebot {

// Offered the finished reply of an HTTP POST event first (nullopt: nothing to say); true when
// it answered the post with it, false when the post has been answered already and the reply
// must go through the API.
using QuickReply = std::function<bool(const std::optional<OutgoingReply>&)>;

class Adapter {
 public:
  explicit Adapter(const Config& config);
  ~Adapter();  // stops the plugin's thread (see Stop)
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // Starts the plugin's thread, which loads the plugin at `plugin_path` and registers with the
  // host API library at `cqapi_path`. False, with a Chinese message in `error`, on failure.
  [[nodiscard]] bool Start(const std::string& plugin_path, const std::string& cqapi_path,
                           std::string& error);

  // Network thread. Queues the plugin call for `message` when it matches a trigger; its reply
  // goes to `quick` first when given, otherwise (or when that declines) to the group through
  // `channel`, after the replies of the group's earlier messages. False when nothing was
  // queued: no trigger matches, the text is not UTF-8, the queue is full, or the adapter has
  // stopped.
  bool Submit(const GroupMessage& message, std::shared_ptr<ApiChannel> channel,
              QuickReply quick = nullptr);

  // Network thread. The bot's account, from get_login_info once (later callers wait for the
  // same answer); `done` gets 0 when it failed.
  void LearnSelfId(const std::shared_ptr<ApiChannel>& channel,
                   std::function<void(std::int64_t)> done);

  // What the adapter has been doing, for the web console: messages, replies, kicks, and the
  // connection, which the network code reports.
  RunStatus& status() { return status_; }

  // The API channel of the message whose plugin call is running, for what the plugin asks the
  // host during the call (its nickname lookup); null between calls. Any thread.
  std::shared_ptr<ApiChannel> ChannelOfRunningCall() const;

  // Stops taking work, drops what is queued, waits for the plugin call under way and unloads
  // the plugin. Safe to call more than once.
  void Stop();

 private:
  RunStatus status_;
  struct Pending;
  struct Login {
    bool known = false;
    std::int64_t user_id = 0;
    std::string nickname;
  };

  void RunPluginCall(const std::shared_ptr<Pending>& pending, const CommandEntry& entry,
                     const std::string& parameter);
  void SetRunningChannel(std::shared_ptr<ApiChannel> channel);
  void Continue(const std::shared_ptr<Pending>& pending);
  void FillSenderName(const std::shared_ptr<Pending>& pending);
  void FillRobotName(const std::shared_ptr<Pending>& pending);
  void RememberSenderName(const std::pair<std::int64_t, std::int64_t>& key,
                          const std::string& name);
  void Finish(const std::shared_ptr<Pending>& pending);
  std::string RobotName(const GroupMessage& message) const;
  static void SendReply(ApiChannel& channel, const OutgoingReply& reply,
                        std::function<void()> sent);
  void FetchLogin(const std::shared_ptr<ApiChannel>& channel,
                  std::function<void(const Login&)> done);

  const Config config_;
  PluginWorker worker_;
  mutable std::mutex running_mutex_;
  std::shared_ptr<ApiChannel> running_channel_;  // set by the plugin's thread during a call
  // Network thread only.
  ReplyOrder order_;
  Login login_;
  std::vector<std::function<void(const Login&)>> login_waiters_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::string, std::int64_t>>
      sender_names_;  // (group, user) -> (name, steady-clock milliseconds when fetched)
};

}  // namespace robothost::onebot
