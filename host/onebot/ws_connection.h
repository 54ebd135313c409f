// An open WebSocket connection with a OneBot implementation, whoever opened it: events come in,
// API calls go out with an echo and their answers come back on it. The accepted and the dialled
// connection each hand their stream over to one of these once the handshake is done.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "host/onebot/api_channel.h"
#include "host/onebot/net_common.h"
#include "host/onebot/pending_calls.h"

namespace robothost::onebot {

class WsConnection : public ApiChannel, public std::enable_shared_from_this<WsConnection> {
 public:
  using Stream = websocket::stream<beast::tcp_stream>;

  struct Handlers {
    // A decoded message that is not an API answer or a failure notice.
    std::function<void(const nlohmann::json&)> on_event;
    // The first event or successful answer: only then has the implementation surely accepted
    // us (some accept any handshake, then report a wrong token in a message and close).
    std::function<void()> on_accepted;
    // The connection has ended, with why; runs once.
    std::function<void(const std::string&)> on_closed;
  };

  // `peer` names the other side in the log; `keep` lives as long as the connection (the
  // listening port's slot).
  WsConnection(Stream stream, Hub& hub, std::string peer, std::shared_ptr<void> keep);

  // Starts reading. Network thread.
  void Run(Handlers handlers);
  // Fails the calls in flight and closes with "going away". Network thread.
  void Close();
  const std::string& peer() const { return peer_; }

  void Call(const std::string& action, nlohmann::json params, ApiCallback done) override;
  void Post(std::function<void()> task) override;
  bool KeepsOrder() const override { return true; }

 private:
  void ReadNext();
  void OnRead(beast::error_code error);
  void HandleText(const std::string& text);
  void Send(std::string text);
  void WriteNext();
  void End(const std::string& why);

  Stream ws_;
  const std::string peer_;
  std::shared_ptr<void> keep_;
  beast::flat_buffer buffer_;
  MemoryBudget::Lease lease_;
  std::deque<std::string> outbox_;
  PendingCalls calls_;
  Handlers handlers_;
  bool open_ = false;
};

}  // namespace robothost::onebot
