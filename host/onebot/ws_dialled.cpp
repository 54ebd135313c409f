// Dialling the implementation's WebSocket server, and the redial back-off.
#include "host/onebot/ws_dialled.h"

#include <algorithm>

#include "host/core/log.h"

namespace robothost::onebot {

using nlohmann::json;

// ended_ also serves as the "still running" flag: End empties it, and each step's handler returns
// early once it is empty.
DialledWs::DialledWs(Hub& hub, const ForwardAddress& address, std::function<void()> accepted,
                     std::function<void(const std::string&, bool)> ended)
    : hub_(hub),
      address_(address),
      accepted_(std::move(accepted)),
      ended_(std::move(ended)),
      resolver_(hub.io),
      ws_(hub.io) {}

void DialledWs::Start() {
  resolver_.async_resolve(address_.host, std::to_string(address_.port),
                          [self = shared_from_this()](beast::error_code error,
                                                      const tcp::resolver::results_type& results) {
                            self->OnResolved(error, results);
                          });
}

void DialledWs::OnResolved(beast::error_code error, const tcp::resolver::results_type& results) {
  if (!ended_) return;  // closed while resolving
  if (error) return End("无法解析地址：" + error.message());
  // These 10 seconds cover both connecting and the handshake, because the deadline stays on the
  // stream until OnHandshake lifts it.
  ws_.next_layer().expires_after(std::chrono::seconds(10));
  ws_.next_layer().async_connect(
      results, [self = shared_from_this()](beast::error_code connect_error, const tcp::endpoint&) {
        self->OnConnected(connect_error);
      });
}

void DialledWs::OnConnected(beast::error_code error) {
  if (!ended_) return;  // closed while connecting
  if (error) return End("无法连接：" + error.message());
  beast::error_code ignored;
  // Nagle's algorithm is turned off so that small JSON frames go out at once. A failure here is
  // ignored.
  ws_.next_layer().socket().set_option(tcp::no_delay(true), ignored);
  const std::string token = hub_.config.access_token;
  // The token is copied into the decorator, which adds "Authorization: Bearer …" to the handshake
  // request only when a token is set.
  ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
    if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
  }));
  ws_.async_handshake(response_, address_.authority, address_.path,
                      [self = shared_from_this()](beast::error_code handshake_error) {
                        self->OnHandshake(handshake_error);
                      });
}

void DialledWs::OnHandshake(beast::error_code error) {
  if (!ended_) return;  // closed during the handshake
  if (error) {
    // A status other than 0 or 101 means the server answered with plain HTTP, for example "HTTP
    // 401". Otherwise no usable response was read, and the error itself is reported.
    const unsigned status = response_.result_int();
    return End(status != 0 && status != 101 ? "服务器拒绝了握手：HTTP " + std::to_string(status)
                                            : "握手失败：" + error.message());
  }
  ws_.next_layer().expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  // This is set before the hand-over so that `ended` reports a drop, not a failed dial.
  was_open_ = true;
  LogInfo("已通过正向 WebSocket 连接到 OneBot（" + address_.authority + "）");
  auto connection =
      std::make_shared<WsConnection>(std::move(ws_), hub_, address_.authority, nullptr);
  open_ = connection;
  handed_over_ = true;
  connection->Run(WsConnection::Handlers{
      [self = shared_from_this()](const json& event) { self->OnEvent(event); },
      [self = shared_from_this()] {
        if (self->accepted_) std::exchange(self->accepted_, nullptr)();
      },
      [self = shared_from_this(), key = connection.get()](const std::string& why) {
        // The connection is detached before End, so the adapter stops routing to it before
        // ForwardClient schedules a redial.
        self->hub_.adapter.Detach(key);
        self->End(why);
      }});
  // The account this server serves; events without self_id are told apart from the bot's own
  // by it.
  hub_.adapter.Identify(connection, [self = shared_from_this()](std::int64_t id) {
    // An id of 0 means no account was learned, so the connection stays attached only by the events
    // that name one.
    if (id == 0) return;
    self->self_id_ = id;
    if (const auto open = self->open_.lock())
      self->hub_.adapter.Attach(id, LinkRole::kForward, open);
  });
}

void DialledWs::OnEvent(const json& event) {
  GroupMessage message;
  if (!ReadGroupMessage(event, self_id_, message)) return;
  // An event that comes before get_login_info's answer names its account itself.
  if (message.self_id != 0 && self_id_ == 0) {
    if (const auto open = open_.lock())
      hub_.adapter.Attach(message.self_id, LinkRole::kForward, open);
  }
  hub_.adapter.Submit(message);
}

void DialledWs::Close() {
  // When the connection is open, its Close leads to End through on_closed. Before the hand-over,
  // cancelling and closing make the pending step fail, and its handler then finds ended_ empty.
  if (const auto connection = open_.lock()) return connection->Close();
  if (!handed_over_) {
    resolver_.cancel();
    beast::error_code ignored;
    ws_.next_layer().socket().close(ignored);
  }
  End("正在停止");
}

// Tells the dialler once.
void DialledWs::End(const std::string& why) {
  // was_open_ tells the dialler whether the handshake had succeeded.
  if (ended_) std::exchange(ended_, nullptr)(why, was_open_);
}

ForwardClient::ForwardClient(Hub& hub, const ForwardAddress& address)
    : hub_(hub),
      address_(address),
      timer_(hub.io),
      delay_ms_(address.reconnect_initial_ms),
      random_(std::random_device{}()) {}

void ForwardClient::Start() {
  LogInfo("forward_ws: ws://" + address_.authority + address_.path);
  Dial();
}

void ForwardClient::Stop() {
  // Because stopped_ is set first, the OnEnded that Close triggers only logs the stop and
  // schedules no redial. Cancelling the timer ends a pending redial, whose handler gets an error.
  stopped_ = true;
  timer_.cancel();
  if (auto dial = dial_.lock()) dial->Close();
}

void ForwardClient::Dial() {
  ++attempt_;
  LogInfo("正向 WebSocket 第 " + std::to_string(attempt_) + " 次连接 " + address_.url);
  // Both callbacks capture `this`, so a ForwardClient must outlive its dials and its timer.
  auto dial = std::make_shared<DialledWs>(
      hub_, address_,
      [this] {
        attempt_ = 0;
        delay_ms_ = address_.reconnect_initial_ms;
      },
      [this](const std::string& why, bool was_open) { OnEnded(why, was_open); });
  // dial_ is weak: the dial is kept alive by its own pending handlers, and Stop reaches it only if
  // it still exists.
  dial_ = dial;
  dial->Start();
}

void ForwardClient::OnEnded(const std::string& why, bool was_open) {
  if (stopped_) {
    LogInfo("正向 WebSocket 已停止");
    return;
  }
  // With delay_ms_ 1000, the jitter is -200 to 200, so this wait is 800 to 1200 ms and the next
  // base is 2000. Both values are capped at reconnect_max_ms, and a base below 5 gets no jitter.
  std::uniform_int_distribution<int> jitter(-delay_ms_ / 5, delay_ms_ / 5);
  const int delay = std::min(delay_ms_ + jitter(random_), address_.reconnect_max_ms);
  delay_ms_ = std::min(delay_ms_ * 2, address_.reconnect_max_ms);
  LogWarning(std::string(was_open ? "正向 WebSocket 连接断开" : "正向 WebSocket 连接失败") + "（" +
             address_.url + "）：" + why + "，" + std::to_string(delay) + " 毫秒后重连");
  timer_.expires_after(std::chrono::milliseconds(delay));
  timer_.async_wait([this](beast::error_code error) {
    if (error || stopped_) return;
    Dial();
  });
}

}  // namespace robothost::onebot
