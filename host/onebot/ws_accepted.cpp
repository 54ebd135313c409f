// The reverse WebSocket handshake and the routing of its connection's events.
#include "host/onebot/ws_accepted.h"

#include <limits>

#include "host/core/log.h"
#include "host/onebot/auth.h"
#include "host/onebot/event.h"

namespace robothost::onebot {

using nlohmann::json;

AcceptedWs::AcceptedWs(tcp::socket socket, Hub& hub, std::shared_ptr<ConnectionSlot> slot)
    : ws_(std::move(socket)), hub_(hub), slot_(std::move(slot)) {
  // The peer's name and address are read while the socket is still this object's own, because
  // OnAccepted later moves ws_ away and the log lines and FailedLogin still use these copies.
  peer_ = RemoteName(ws_.next_layer().socket());
  address_ = RemoteAddress(ws_.next_layer().socket());
}

void AcceptedWs::Start() {
  // Each Start makes a fresh parser, and the header limit bounds how much a client may send before
  // OnHeader runs.
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  // Judged by DecideUpgrade and never read. (Boost 1.74 compares a Content-Length with an unset
  // limit as larger, so "no limit" is the largest number.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  // A client that never finishes its header is dropped after 30 seconds: the read then fails, and
  // OnHeader only logs it.
  ws_.next_layer().expires_after(std::chrono::seconds(30));
  // The header only: whatever body an upgrade request claims is never read.
  http::async_read_header(
      ws_.next_layer(), buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHeader(error); });
}

void AcceptedWs::OnHeader(beast::error_code error) {
  if (error) {
    LogDebug("没有读到来自 " + peer_ + " 的完整握手请求：" + error.message());
    return;  // the socket closes with this object
  }
  const http::request<http::string_body>& request = parser_->get();
  UpgradeRequest fields;
  fields.is_upgrade = websocket::is_upgrade(request);
  // With a Content-Length header, a body means a length above zero, so "Content-Length: 0" counts
  // as none; without that header, only chunked transfer counts as a body.
  fields.has_body =
      request.has_content_length() ? parser_->content_length().value_or(0) > 0 : parser_->chunked();
  fields.target = Sv(request.target());
  fields.authorization = Sv(request[http::field::authorization]);
  fields.role = Sv(request["X-Client-Role"]);
  // A failed login is reported to the hub before the status is looked at, so it is counted
  // whatever status the verdict carries.
  const UpgradeVerdict verdict =
      DecideUpgrade(fields, hub_.config.reverse_ws->path, hub_.config.access_token);
  if (verdict.failed_login) hub_.FailedLogin(address_, "反向 WebSocket 连接的 access_token 不对");
  if (verdict.status != 101) return Refuse(verdict.status, verdict.reason);
  // A missing or unreadable X-Self-ID gives 0, which OnEvent treats as "no account named yet".
  self_id_ = ParseDecimalId(Sv(request["X-Self-ID"])).value_or(0);
  // The 30-second header deadline is lifted before accepting, and the WebSocket layer's suggested
  // server timeouts take over.
  ws_.next_layer().expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.async_accept(request, [self = shared_from_this(), role = verdict.role](beast::error_code e) {
    self->OnAccepted(e, role);
  });
}

void AcceptedWs::Refuse(unsigned status, const std::string& reason) {
  if (status != 401) LogWarning("拒绝了来自 " + peer_ + " 的反向 WebSocket 连接：" + reason);
  // The response is shared with the write handler so that it outlives async_write, and it uses the
  // request's HTTP version.
  auto response = std::make_shared<http::response<http::string_body>>(
      static_cast<http::status>(status), parser_->get().version());
  response->set(http::field::content_type, "text/plain; charset=utf-8");
  response->body() = reason;
  response->keep_alive(false);
  response->prepare_payload();
  http::async_write(ws_.next_layer(), *response,
                    [self = shared_from_this(), response](beast::error_code, std::size_t) {
                      beast::error_code ignored;
                      // Whether or not the write succeeded, both directions are shut down, since
                      // no other request is ever read on this socket.
                      self->ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
                    });
}

namespace {

LinkRole LinkOf(ClientRole role) {
  switch (role) {
    case ClientRole::kApi:
      return LinkRole::kApi;
    case ClientRole::kEvent:
      return LinkRole::kEvent;
    case ClientRole::kUniversal:
      break;
  }
  return LinkRole::kUniversal;
}

}  // namespace

// The connection belongs to the account its X-Self-ID names; without one, to the account its
// events name (and, for the calls it carries, to the connections that named none).
void AcceptedWs::OnAccepted(beast::error_code error, ClientRole role) {
  if (error) return;
  // The array is indexed by the role's numeric value, so its order must follow ClientRole's.
  static constexpr const char* kRoleNames[] = {"Universal", "API", "Event"};
  LogInfo("OneBot 已通过反向 WebSocket 连接（" + peer_ + "，" + kRoleNames[static_cast<int>(role)] +
          "，self_id " + std::to_string(self_id_) + "）");
  // ws_ and slot_ move into the connection here, which is why handed_over_ keeps Close from
  // touching ws_. open_ is weak, so this object does not own the connection.
  auto connection = std::make_shared<WsConnection>(std::move(ws_), hub_, peer_, std::move(slot_));
  open_ = connection;
  handed_over_ = true;
  role_ = role;
  hub_.adapter.Attach(self_id_, LinkOf(role), connection);
  const std::string peer = peer_;
  connection->Run(WsConnection::Handlers{
      [self = shared_from_this()](const json& event) { self->OnEvent(event); }, nullptr,
      [peer, key = connection.get(), &adapter = hub_.adapter](const std::string& why) {
        adapter.Detach(key);
        LogInfo("反向 WebSocket 连接已结束（" + peer + "）：" + why);
      }});
}

void AcceptedWs::OnEvent(const json& event) {
  if (role_ == ClientRole::kApi) {
    // An API connection carries calls and their answers only.
    if (!std::exchange(warned_api_events_, true)) {
      LogWarning("X-Client-Role 为 API 的连接（" + peer_ + "）发来了事件，已忽略（只记这一次）");
    }
    return;
  }
  GroupMessage message;
  if (!ReadGroupMessage(hub_.adapter, event, self_id_, message)) return;
  // self_id_ stays 0, so every later message that names a self_id repeats this Attach.
  if (self_id_ == 0 && message.self_id != 0) {
    if (const auto connection = open_.lock()) {
      hub_.adapter.Attach(message.self_id, LinkOf(role_), connection);
    }
  }
  hub_.adapter.Submit(message);
}

void AcceptedWs::Close() {
  // Before the hand-over, closing the raw socket fails the pending header read or handshake. After
  // the hand-over, once the connection is gone, there is nothing left to close.
  if (const auto connection = open_.lock()) return connection->Close();
  if (handed_over_) return;
  beast::error_code ignored;
  ws_.next_layer().socket().close(ignored);
}

}  // namespace robothost::onebot
