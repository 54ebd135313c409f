// The one thread that calls the host's copy of the plugin's profile store, whose calls must all
// come from one thread: the web console's requests and the host's chat commands take turns on
// it, sharing the user table it keeps per version of the files. It runs whether the console is
// enabled or not, and never on the plugin's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/base/status.h"
#include "host/records/users.h"

namespace robothost::records {

class RecordsThread {
 public:
  // Tasks that may wait at once; past it Post refuses.
  static constexpr std::size_t kMaxWaiting = 1024;

  RecordsThread() = default;
  ~RecordsThread();  // lets the task under way finish, drops the waiting ones
  RecordsThread(const RecordsThread&) = delete;
  RecordsThread& operator=(const RecordsThread&) = delete;

  // Points the store at `run_directory`'s config/ (UTF-8) and starts the thread. An error with a
  // Chinese message when the system's narrow paths cannot name that directory (the module's
  // store opens files by such paths).
  Status Start(const std::string& run_directory);

  // Runs `task` on the thread after the tasks posted before it. Any thread. False when the
  // thread has not started or kMaxWaiting tasks are waiting; the task is then dropped.
  bool Post(std::function<void(UserCache&)> task);

  // Runs `task` on the thread and returns once it has run (at once when the thread has not
  // started or is stopping: the task is then dropped). Any thread but this one's own.
  void Run(const std::function<void(UserCache&)>& task);

  // The thread's table of users, for objects that keep it and use it only inside tasks.
  UserCache& users() { return cache_; }

 private:
  void Loop();

  UserCache cache_;  // the thread's own
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(UserCache&)>> tasks_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace robothost::records
