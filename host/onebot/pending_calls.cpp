// Echo matching and per-call deadlines.
#include "host/onebot/pending_calls.h"

namespace robothost::onebot {

PendingCalls::PendingCalls(asio::any_io_executor executor, std::chrono::milliseconds timeout)
    : executor_(std::move(executor)), timeout_(timeout) {}

std::string PendingCalls::Add(const std::string& action, ApiCallback done) {
  // Echoes come from a counter that only grows, so no two calls of one object share one; the third
  // call made gets "robothost-3".
  std::string echo = "robothost-" + std::to_string(next_echo_++);
  auto deadline = std::make_unique<asio::steady_timer>(executor_, timeout_);
  // The handler holds only a weak pointer to the shared state, so a deadline that fires after this
  // object is gone does nothing. A cancelled timer hands the handler an error, so it also returns
  // at once.
  deadline->async_wait([weak = std::weak_ptr<State>(state_), echo](beast::error_code error) {
    const auto state = weak.lock();
    if (error || !state) return;
    const auto found = state->calls.find(echo);
    if (found == state->calls.end()) return;
    // The call is moved out and erased before `done` runs, so a callback that adds or answers
    // calls sees a map without this one.
    Call call = std::move(found->second);
    state->calls.erase(found);
    call.done(Unanswered(call.action + " 超时"));
  });
  state_->calls[echo] = Call{action, std::move(done), std::move(deadline)};
  return echo;
}

bool PendingCalls::Answer(const std::string& echo, ApiResult result) {
  const auto found = state_->calls.find(echo);
  if (found == state_->calls.end()) return false;
  Call call = std::move(found->second);
  state_->calls.erase(found);
  call.deadline->cancel();
  call.done(std::move(result));
  return true;
}

void PendingCalls::FailAll(const std::string& why) {
  std::map<std::string, Call> calls;
  // Swapping the map out first means a call that a callback adds goes into the fresh map and stays
  // in flight, instead of being failed by this loop.
  calls.swap(state_->calls);
  for (auto& [echo, call] : calls) {
    call.deadline->cancel();
    call.done(Unanswered(why));
  }
}

}  // namespace robothost::onebot
