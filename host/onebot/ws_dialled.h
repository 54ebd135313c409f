// Forward WebSocket: we dial the OneBot implementation's WebSocket server and keep the
// connection up, redialling with back-off after a failure or a drop.
#pragma once

#include <memory>
#include <random>
#include <string>

#include "host/onebot/net_common.h"
#include "host/onebot/ws_connection.h"

namespace robothost::onebot {

// One dial: resolve, connect, handshake, then the open connection.
class DialledWs : public std::enable_shared_from_this<DialledWs> {
 public:
  // `accepted` runs once, when the first event or successful answer arrives; `ended` once,
  // when the dial has failed or the open connection has ended (with why, and whether the
  // handshake had succeeded), including after Close.
  DialledWs(Hub& hub, const ForwardAddress& address, std::function<void()> accepted,
            std::function<void(const std::string&, bool)> ended);
  void Start();
  void Close();

 private:
  void OnResolved(beast::error_code error, const tcp::resolver::results_type& results);
  void OnConnected(beast::error_code error);
  void OnHandshake(beast::error_code error);
  void OnEvent(const nlohmann::json& event);
  void End(const std::string& why);

  Hub& hub_;
  const ForwardAddress address_;
  std::function<void()> accepted_;
  std::function<void(const std::string&, bool)> ended_;
  tcp::resolver resolver_;
  WsConnection::Stream ws_;
  websocket::response_type response_;  // the server's answer to our handshake
  std::weak_ptr<WsConnection> open_;
  bool handed_over_ = false;
  bool was_open_ = false;
  std::int64_t self_id_ = 0;  // from get_login_info once open
};

// Keeps one forward connection up: dials, and after a failure or a drop dials again after a
// delay that doubles from reconnect_initial_ms up to reconnect_max_ms, each delay jittered by up
// to a fifth either way so that many adapters do not redial in step. A connection the
// implementation has surely accepted resets the delay.
class ForwardClient {
 public:
  ForwardClient(Hub& hub, const ForwardAddress& address);
  void Start();
  void Stop();

 private:
  void Dial();
  void OnEnded(const std::string& why, bool was_open);

  Hub& hub_;
  const ForwardAddress address_;
  asio::steady_timer timer_;
  int delay_ms_;
  int attempt_ = 0;  // dials since the implementation last accepted us
  std::minstd_rand random_;
  std::weak_ptr<DialledWs> dial_;
  bool stopped_ = false;
};

}  // namespace robothost::onebot
