// The records thread and its queue.
#include "host/records/records_thread.h"

#include <future>
#include <memory>
#include <optional>

#include "host/platform/files.h"

namespace robothost::records {

RecordsThread::~RecordsThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status RecordsThread::Start(const std::string& run_directory) {
  const std::optional<std::string> narrow = platform::NarrowSystemPath(run_directory);
  if (!narrow) {
    return Status::Error("程序所在的目录 " + run_directory +
                         " 含有系统代码页无法表示的字符，无法打开插件的配置文件");
  }
  UseRunDirectory(*narrow);
  {
    const std::lock_guard lock(mutex_);
    running_ = true;
  }
  thread_ = std::thread([this] { Loop(); });
  return Status::Ok();
}

bool RecordsThread::Post(std::function<void(UserCache&)> task) {
  {
    const std::lock_guard lock(mutex_);
    if (!running_ || stopping_ || tasks_.size() >= kMaxWaiting) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void RecordsThread::Run(const std::function<void(UserCache&)>& task) {
  // The promise goes with the task: run, it is kept; dropped unrun (the thread stopping), it is
  // broken. Either way the wait ends.
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> done = promise->get_future();
  {
    // Not bounded by kMaxWaiting: each caller waits for its own task, so few are ever waiting.
    const std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return;
    tasks_.push_back([promise, &task](UserCache& cache) {
      task(cache);
      promise->set_value();
    });
  }
  wake_.notify_one();
  done.wait();
}

void RecordsThread::Loop() {
  for (;;) {
    std::function<void(UserCache&)> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task(cache_);
  }
}

}  // namespace robothost::records
