// API calls in flight on one connection: each has an echo that its answer carries back and a
// deadline of its own. Network thread only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "host/onebot/api_channel.h"
#include "host/onebot/net_common.h"

namespace robothost::onebot {

class PendingCalls {
 public:
  PendingCalls(asio::any_io_executor executor, std::chrono::milliseconds timeout);
  // Calls still in flight are dropped unanswered: by then the connection has ended (and failed
  // them) or the network thread has stopped for good.
  ~PendingCalls() = default;
  PendingCalls(const PendingCalls&) = delete;
  PendingCalls& operator=(const PendingCalls&) = delete;

  // Registers a call of `action` and returns the echo to send with it. `done` runs with the
  // answer, or with "<action> 超时" when none has come within the timeout.
  std::string Add(const std::string& action, ApiCallback done);
  // Delivers the answer whose echo is `echo`; false when no call waits for it (too late, or
  // never ours).
  bool Answer(const std::string& echo, ApiResult result);
  // Fails every call in flight with `why`.
  void FailAll(const std::string& why);
  std::size_t size() const { return state_->calls.size(); }

 private:
  struct Call {
    std::string action;
    ApiCallback done;
    std::unique_ptr<asio::steady_timer> deadline;
  };
  // Shared with the deadline handlers, which may run after this object has gone.
  struct State {
    std::map<std::string, Call> calls;
  };
  asio::any_io_executor executor_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::uint64_t next_echo_ = 1;
};

}  // namespace robothost::onebot
