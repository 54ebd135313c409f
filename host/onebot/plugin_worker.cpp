// The plugin's thread and its queue.
#include "host/onebot/plugin_worker.h"

#include "host/core/log.h"
#include "host/platform/library.h"
#include "host/text/gb18030.h"

namespace robothost::onebot {

Status PluginWorker::Start(const std::string& plugin_path, const std::string& cqapi_path) {
  std::promise<Status> started;
  std::future<Status> result = started.get_future();
  // `started` is captured by reference. That is sound because this frame waits in result.get()
  // until Run has set a value.
  thread_ = std::thread(
      [this, plugin_path, cqapi_path, &started] { Run(plugin_path, cqapi_path, started); });
  Status status = result.get();
  // On failure Run returns right after setting the value, so this join ends quickly. It also
  // leaves thread_ unjoinable for a later Stop.
  if (!status.ok()) thread_.join();
  return status;
}

void PluginWorker::Run(const std::string& plugin_path, const std::string& cqapi_path,
                       std::promise<Status>& started) {
  // commands_ is filled on the worker thread before set_value, so a caller of commands() after
  // Start returns ok sees the full list.
  Result<std::unique_ptr<Plugin>> loaded = LoadPluginAndCommands(plugin_path, commands_);
  if (!loaded.ok()) {
    started.set_value(loaded.status());
    return;
  }
  std::unique_ptr<Plugin> plugin = std::move(*loaded);
  // The plugin binds api_kick_group from this same library file, so the handler registered
  // there is the one its calls reach.
  const Result<platform::LibraryHandle> cqapi_library = platform::LoadPluginLibrary(cqapi_path);
  // A failed load leaves cqapi null and keeps the load's message in `reason` for the error below.
  platform::LibraryHandle cqapi = cqapi_library.ok() ? *cqapi_library : nullptr;
  const std::string& reason = cqapi_library.message();
  set_kick_handler_ = reinterpret_cast<SetKickHandler>(
      cqapi != nullptr ? platform::FindExport(cqapi, "robothost_set_kick_handler") : nullptr);
  if (set_kick_handler_ == nullptr) {
    platform::UnloadPluginLibrary(cqapi);
    started.set_value(Status::Error("无法从 " + cqapi_path + " 注册踢人接口" +
                                    (reason.empty() ? std::string() : "：" + reason)));
    return;
  }
  plugin_ = plugin.get();
  {
    const std::lock_guard lock(mutex_);
    // running_ turns true only once plugin and handler are both found, so Enqueue refuses work
    // until then.
    running_ = true;
  }
  LogInfo("插件已加载：" + plugin_path + "（" + std::to_string(commands_.size()) + " 个命令）");
  started.set_value(Status::Ok());
  while (std::optional<Job> job = Next()) job->run();
  // plugin_ is cleared before the plugin is destroyed, and the API library goes only after the
  // plugin that binds it.
  plugin_ = nullptr;
  plugin.reset();
  platform::UnloadPluginLibrary(cqapi);
  LogInfo("插件已卸载");
}

std::optional<PluginWorker::Job> PluginWorker::Next() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
  // Stopping wins over queued work: jobs still waiting are dropped, not run.
  if (stopping_) {
    if (!queue_.empty()) {
      LogWarning("停止时丢弃了 " + std::to_string(queue_.size()) + " 个未处理的任务");
    }
    queue_.clear();
    return std::nullopt;
  }
  Job job = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= job.bytes;
  // A burst counts as over only once both jobs and bytes are at half their bounds or below. With
  // max_jobs 100, that means 50 or fewer jobs, so a queue hovering at its bound does not log on
  // every job.
  if (refused_ > 0 && queue_.size() <= max_jobs_ / 2 && queued_bytes_ <= max_bytes_ / 2) {
    LogWarning("待处理的命令已回落到 " + std::to_string(queue_.size()) + " 条；队列满时共丢弃了 " +
               std::to_string(refused_) + " 条命令");
    refused_ = 0;
  }
  return job;
}

bool PluginWorker::Enqueue(std::function<void()> job, std::size_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return false;
    // Either bound refuses. With max_bytes 1024 and 1000 bytes queued, a 30-byte job is refused
    // however few jobs wait.
    if (queue_.size() >= max_jobs_ || queued_bytes_ + bytes > max_bytes_) {
      // Only the first refusal of a burst logs; refused_ counts the rest until Next or Stop
      // reports the total.
      if (refused_++ == 0) {
        LogWarning("待处理的命令已满（" + std::to_string(queue_.size()) + " 条，" +
                   std::to_string(queued_bytes_ / 1024) + " KiB），开始丢弃新来的命令");
      }
      return false;
    }
    queue_.push_back(Job{std::move(job), bytes});
    queued_bytes_ += bytes;
  }
  wake_.notify_one();
  return true;
}

void PluginWorker::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    if (refused_ > 0) LogWarning("队列满时共丢弃了 " + std::to_string(refused_) + " 条命令");
    refused_ = 0;
  }
  wake_.notify_all();
  // The join is skipped when Stop runs on the worker thread itself, from inside a job, where
  // joining would never return. After a failed Start or an earlier Stop, thread_ is not joinable,
  // so repeats do nothing.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

PluginOutcome PluginWorker::Call(const std::string& export_name, const cqp::CommandArgs& args) {
  PluginOutcome outcome;
  // The handler is registered for this call only, with this call's outcome as its context: a
  // kick is recorded here and decided after the call, when the lookups it needs cannot hold up
  // the plugin.
  set_kick_handler_(&PluginWorker::RecordKick, &outcome);
  outcome.called = plugin_->CallCommand(export_name, args, outcome.reply);
  // The registration is undone before `outcome` leaves this frame, since the handler's context
  // points at it.
  set_kick_handler_(nullptr, nullptr);
  if (!outcome.called) LogError("插件没有导出函数 " + text::Gb18030ToUtf8(export_name));
  return outcome;
}

void PluginWorker::RecordKick(void* context, const char* group, const char* member) {
  auto& outcome = *static_cast<PluginOutcome*>(context);
  // Only the first kick of a call is kept; three api_kick_group calls leave the first in `kick`
  // and further_kicks at 2.
  if (outcome.kick) {
    ++outcome.further_kicks;
    return;
  }
  outcome.kick = KickAsk{group, member};
}

}  // namespace robothost::onebot
