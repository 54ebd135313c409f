// Reverse WebSocket: a connection the OneBot implementation opened to our port. Its upgrade
// request is judged from its header alone, and once accepted the open connection is a
// WsConnection.
#pragma once

#include <memory>
#include <string>

#include "host/onebot/api_channel.h"
#include "host/onebot/auth.h"
#include "host/onebot/net_common.h"
#include "host/onebot/ws_connection.h"

namespace robothost::onebot {

class AcceptedWs : public std::enable_shared_from_this<AcceptedWs> {
 public:
  AcceptedWs(tcp::socket socket, Hub& hub, std::shared_ptr<ConnectionSlot> slot);
  void Start();
  // Closes the connection, in the handshake or open.
  void Close();

 private:
  void OnHeader(beast::error_code error);
  void Refuse(unsigned status, const std::string& reason);
  void OnAccepted(beast::error_code error, ClientRole role);
  void OnEvent(const nlohmann::json& event);

  WsConnection::Stream ws_;
  Hub& hub_;
  std::shared_ptr<ConnectionSlot> slot_;
  std::string peer_;
  std::string address_;
  beast::flat_buffer buffer_{kReadBufferBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::weak_ptr<WsConnection> open_;
  bool handed_over_ = false;  // ws_ has moved into the open connection
  std::int64_t self_id_ = 0;  // X-Self-ID, 0 when absent
  ClientRole role_ = ClientRole::kUniversal;
  bool warned_api_events_ = false;  // an API connection sent an event (logged once)
};

}  // namespace robothost::onebot
