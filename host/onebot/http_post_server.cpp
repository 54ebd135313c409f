// Reading posted events: header, checks, body, quick operation.
#include "host/onebot/http_post_server.h"

#include <limits>

#include "host/core/log.h"
#include "host/onebot/auth.h"
#include "host/onebot/event.h"
#include "host/onebot/http_api_client.h"

namespace robothost::onebot {

using nlohmann::json;

HttpPostSession::HttpPostSession(tcp::socket socket, Hub& hub, std::shared_ptr<ConnectionSlot> slot)
    : stream_(std::move(socket)),
      hub_(hub),
      slot_(std::move(slot)),
      lease_(hub.budget),
      quick_timer_(stream_.get_executor()) {
  address_ = RemoteAddress(stream_.socket());
}

void HttpPostSession::ReadHeader() {
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  // The body's size is judged in OnHeader: Beast would refuse a large Content-Length while
  // reading the header, before the checks that decide what such a post deserves. (Boost 1.74
  // compares a Content-Length with an unset limit as larger, so "no limit" is the largest number.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(std::chrono::seconds(60));
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHeader(error); });
}

// Everything that can be decided without the body is decided here, so that a post from someone
// without the token or signature costs no more than its header.
void HttpPostSession::OnHeader(beast::error_code error) {
  if (error) {
    if (error != http::error::end_of_stream)
      LogDebug("HTTP POST 请求头读取失败：" + error.message());
    return Shut();
  }
  const http::request<http::string_body>& request = parser_->get();
  keep_alive_ = request.keep_alive();
  const Config& config = hub_.config;
  if (request.method() != http::verb::post) return Respond(http::status::method_not_allowed);
  if (!PathMatches(Sv(request.target()), config.http_post->path)) {
    return Respond(http::status::not_found);
  }
  if (!config.secret.empty()) {
    if (SignatureShape(Sv(request["X-Signature"])) != SignatureCheck::kGood) {
      hub_.FailedLogin(address_, "HTTP POST 事件没有签名或签名格式不对");
      return Respond(http::status::forbidden);
    }
  } else if (!config.access_token.empty() && request.count(http::field::authorization) > 0 &&
             !AccessTokenMatches(Sv(request[http::field::authorization]), Sv(request.target()),
                                 config.access_token)) {
    hub_.FailedLogin(address_, "HTTP POST 事件的 access_token 不对");
    return Respond(http::status::unauthorized);
  }
  if (parser_->content_length().value_or(0) > kMaxMessageBytes) {
    keep_alive_ = false;
    return Respond(http::status::payload_too_large);
  }
  parser_->body_limit(kMaxMessageBytes);
  // The body counts against what all connections may hold together.
  const auto expected = parser_->content_length().value_or(kMaxMessageBytes);
  if (!lease_.Resize(static_cast<std::size_t>(expected))) {
    LogWarning("所有连接暂存的数据超过了 max_buffered_bytes，暂不接收 HTTP POST 事件");
    keep_alive_ = false;
    return Respond(http::status::service_unavailable);
  }
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code read_error, std::size_t) {
                     self->OnBody(read_error);
                   });
}

void HttpPostSession::OnBody(beast::error_code error) {
  if (error) return Shut();
  const std::string body = std::move(parser_->get().body());
  (void)lease_.Resize(0);
  const Config& config = hub_.config;
  if (!config.secret.empty() && CheckSignature(Sv(parser_->get()["X-Signature"]), config.secret,
                                               body) != SignatureCheck::kGood) {
    hub_.FailedLogin(address_, "HTTP POST 事件的签名不对");
    return Respond(http::status::forbidden);
  }
  HandleEvent(body, ParseDecimalId(Sv(parser_->get()["X-Self-ID"])).value_or(0));
}

void HttpPostSession::HandleEvent(const std::string& body, std::int64_t self_id) {
  const json event = json::parse(body, nullptr, false);
  if (event.is_discarded()) {
    LogWarning("HTTP POST 事件不是有效的 JSON，已忽略");
    return Respond(http::status::bad_request);
  }
  GroupMessage message;
  std::string why;
  const EventKind kind = ReadEvent(event, self_id, message, why);
  if (kind == EventKind::kMalformed) {
    LogWarning("收到格式不对的事件，已忽略：" + why);
    return Respond(http::status::bad_request);
  }
  if (kind == EventKind::kMembersChanged) hub_.adapter.MembersChanged(message.group_id);
  if (kind != EventKind::kGroupMessage) {
    if (kind == EventKind::kIgnored) LogDebug("忽略事件：" + why);
    return Respond(http::status::no_content);
  }
  hub_.adapter.PostedBy(message.self_id);
  const std::uint64_t id = ++request_id_;
  // The implementation waits for this answer; a reply that takes longer goes out through the
  // HTTP API instead. With no time at all (for implementations that ignore quick operations,
  // such as Lagrange.OneBot) the answer goes now, so no reply can ever land in it.
  const bool quick = hub_.config.quick_reply_timeout_ms > 0;
  const bool queued = hub_.adapter.Submit(
      message, quick ? QuickReply([self = shared_from_this(),
                                   id](const std::optional<OutgoingReply>& reply) {
        return self->OfferReply(id, reply);
      })
                     : QuickReply());
  if (!queued || !quick) return Respond(http::status::no_content);
  AwaitReply(id);
}

void HttpPostSession::AwaitReply(std::uint64_t request_id) {
  awaiting_reply_ = true;
  quick_timer_.expires_after(std::chrono::milliseconds(hub_.config.quick_reply_timeout_ms));
  quick_timer_.async_wait([self = shared_from_this(), request_id](beast::error_code error) {
    if (error || !self->awaiting_reply_ || self->request_id_ != request_id) return;
    self->awaiting_reply_ = false;
    self->Respond(http::status::no_content);
  });
}

bool HttpPostSession::OfferReply(std::uint64_t request_id,
                                 const std::optional<OutgoingReply>& reply) {
  if (!awaiting_reply_ || request_id != request_id_) return false;
  awaiting_reply_ = false;
  quick_timer_.cancel();
  if (reply) {
    Respond(http::status::ok, JsonText(reply->QuickOperation()));
  } else {
    Respond(http::status::no_content);
  }
  return true;
}

void HttpPostSession::Respond(http::status status, std::string body) {
  auto response = std::make_shared<http::response<http::string_body>>(status, 11);
  if (!body.empty()) response->set(http::field::content_type, "application/json; charset=utf-8");
  response->body() = std::move(body);
  // A post refused before its body was read leaves that body unread on the connection.
  const bool body_read = parser_ && parser_->is_done();
  response->keep_alive(keep_alive_ && body_read && !hub_.shutting_down);
  response->prepare_payload();
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                      if (error || !response->keep_alive()) return self->Shut();
                      self->ReadHeader();
                    });
}

void HttpPostSession::Shut() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

void HttpPostSession::Close() {
  quick_timer_.cancel();
  Shut();
  beast::error_code ignored;
  stream_.socket().close(ignored);
}

}  // namespace robothost::onebot
