// The one thread that owns the plugin: it loads it, calls it one message at a time (the plugin
// is single-threaded by contract) and unloads it, taking its work from a bounded queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/base/status.h"
#include "host/core/descriptor.h"
#include "host/core/plugin.h"
#include "host/cqapi/kick_handler.h"

namespace robothost::onebot {

// A kick the plugin asked for through api_kick_group: its two GBK texts as it passed them.
struct KickAsk {
  std::string group;
  std::string member;
};

// What one plugin call produced.
struct PluginOutcome {
  bool called = false;          // false: the plugin has no such export
  std::string reply;            // GBK
  std::optional<KickAsk> kick;  // the call's api_kick_group, if it made one
  int further_kicks = 0;        // api_kick_group calls after the first (not acted on)
};

class PluginWorker {
 public:
  // `max_jobs` and `max_bytes` bound the queue; a job that would pass either is refused.
  PluginWorker(std::size_t max_jobs, std::size_t max_bytes)
      : max_jobs_(max_jobs), max_bytes_(max_bytes) {}
  ~PluginWorker() { Stop(); }
  PluginWorker(const PluginWorker&) = delete;
  PluginWorker& operator=(const PluginWorker&) = delete;

  // Starts the thread, which loads the plugin at `plugin_path`, reads its descriptor and finds
  // the kick registration of the host API library at `cqapi_path`. An error with a Chinese
  // message when any of that fails; the thread has ended then.
  Status Start(const std::string& plugin_path, const std::string& cqapi_path);

  // The plugin's commands; fixed once Start has returned ok.
  const std::vector<CommandEntry>& commands() const { return commands_; }

  // Calls one export of the plugin and collects the kicks it asks for. Worker thread only
  // (from inside a job).
  PluginOutcome Call(const std::string& export_name, const cqp::CommandArgs& args);

  // Queues `job`, which holds about `bytes` while it waits. False when the worker has stopped
  // or the queue is full; refusals are counted and logged once per burst.
  bool Enqueue(std::function<void()> job, std::size_t bytes);

  // Stops taking work, drops what is queued, waits for the job under way and unloads the
  // plugin. Safe to call more than once.
  void Stop();

 private:
  struct Job {
    std::function<void()> run;
    std::size_t bytes = 0;
  };
  using SetKickHandler = decltype(&robothost_set_kick_handler);

  void Run(const std::string& plugin_path, const std::string& cqapi_path,
           std::promise<Status>& started);
  std::optional<Job> Next();
  static void RecordKick(void* context, const char* group, const char* member);

  const std::size_t max_jobs_;
  const std::size_t max_bytes_;
  std::vector<CommandEntry> commands_;
  Plugin* plugin_ = nullptr;                   // worker thread only
  SetKickHandler set_kick_handler_ = nullptr;  // worker thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t refused_ = 0;  // refusals since the queue last had room to spare
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace robothost::onebot
