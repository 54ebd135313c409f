// HTTP POST: one connection from the OneBot implementation posting events. A post is judged on
// its header before its body is read, answered with a quick operation when its reply comes in
// time, and with 204 otherwise (the reply then goes through the HTTP API).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/onebot/net_common.h"

namespace robothost::onebot {

class HttpPostSession : public std::enable_shared_from_this<HttpPostSession> {
 public:
  HttpPostSession(tcp::socket socket, Hub& hub, std::shared_ptr<ConnectionSlot> slot);
  void Start() { ReadHeader(); }
  void Close();

 private:
  void ReadHeader();
  void OnHeader(beast::error_code error);
  void OnBody(beast::error_code error);
  void HandleEvent(const std::string& body, std::int64_t self_id);
  void AwaitReply(std::uint64_t request_id);
  bool OfferReply(std::uint64_t request_id, const std::optional<OutgoingReply>& reply);
  void Respond(http::status status, std::string body = {});
  void Shut();

  beast::tcp_stream stream_;
  Hub& hub_;
  std::shared_ptr<ConnectionSlot> slot_;
  std::string address_;
  beast::flat_buffer buffer_{kReadBufferBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  MemoryBudget::Lease lease_;
  bool keep_alive_ = false;
  asio::steady_timer quick_timer_;
  std::uint64_t request_id_ = 0;
  bool awaiting_reply_ = false;  // the current post still waits for its quick operation
};

}  // namespace robothost::onebot
