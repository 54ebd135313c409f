// The way back to a OneBot implementation: API calls that return at once and whose answers
// arrive later, matched to their call, each with its own deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace robothost::onebot {

// The outcome of one OneBot API call.
struct ApiResult {
  bool ok = false;            // status "ok" (or "async") and retcode 0
  bool answered = false;      // the implementation answered at all (false: timeout, drop, stop)
  std::int64_t retcode = -1;  // the answer's retcode; -1 when there was none
  nlohmann::json data;        // the answer's data when ok
  std::string error;          // why not, for the log
};

// Reads an API answer (status, retcode, data, and wording/msg/message for the log).
ApiResult ReadApiResponse(const nlohmann::json& response);

// A failure that never reached or never came back from the implementation.
ApiResult Unanswered(std::string why);

using ApiCallback = std::function<void(ApiResult)>;

class ApiChannel {
 public:
  virtual ~ApiChannel() = default;
  // Sends `action` with `params` and returns at once. `done` runs later on the network thread,
  // never before Call returns: with the answer, or with a failure when the answer has not come
  // within the configured API timeout, the connection is gone, or the adapter stops. Safe to
  // call from any thread.
  virtual void Call(const std::string& action, nlohmann::json params, ApiCallback done) = 0;
  // Runs `task` on the network thread that runs this channel's callbacks.
  virtual void Post(std::function<void()> task) = 0;
  // Whether calls reach the implementation in the order they were made, so that a group's next
  // reply may go before the answer to its previous one (one WebSocket connection keeps order;
  // separate HTTP requests do not).
  virtual bool KeepsOrder() const = 0;
};

}  // namespace robothost::onebot
