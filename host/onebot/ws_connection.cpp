// Reading, writing and API calls on an open WebSocket connection.
#include "host/onebot/ws_connection.h"

#include "host/core/log.h"
#include "host/onebot/event.h"

namespace robothost::onebot {

using nlohmann::json;

namespace {
// How much of a message one read takes before the budget is asked for more.
constexpr std::size_t kReadPiece = 64 * 1024;
}  // namespace

WsConnection::WsConnection(Stream stream, Hub& hub, std::string peer, std::shared_ptr<void> keep)
    : ws_(std::move(stream)),
      peer_(std::move(peer)),
      keep_(std::move(keep)),
      lease_(hub.budget),
      calls_(ws_.get_executor(), std::chrono::milliseconds(hub.config.api_timeout_ms)) {}

void WsConnection::Run(Handlers handlers) {
  handlers_ = std::move(handlers);
  open_ = true;
  ws_.read_message_max(kMaxMessageBytes);
  ReadNext();
}

void WsConnection::ReadNext() {
  ws_.async_read_some(
      buffer_, kReadPiece,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
}

void WsConnection::OnRead(beast::error_code error) {
  if (error) {
    End(error == websocket::error::closed ? std::string("对方关闭了连接") : error.message());
    return;
  }
  if (!ws_.is_message_done()) {
    // A message arriving in pieces holds its bytes here until it is whole: all connections
    // together may hold only so much.
    if (!lease_.Resize(buffer_.size())) {
      LogWarning("所有连接暂存的消息超过了 max_buffered_bytes，关闭连接（" + peer_ + "）");
      // Cut at once: a closing handshake would wait for a peer that is busy sending.
      ws_.next_layer().close();
      End("暂存的消息太多");
      return;
    }
    ReadNext();
    return;
  }
  const std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  buffer_.shrink_to_fit();
  (void)lease_.Resize(0);
  HandleText(text);
  if (open_) ReadNext();
}

void WsConnection::HandleText(const std::string& text) {
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    LogWarning("收到的不是有效的 JSON，已忽略（" + std::to_string(text.size()) + " 字节）");
    return;
  }
  switch (ClassifyIncoming(message)) {
    case IncomingKind::kApiAnswer: {
      ApiResult result = ReadApiResponse(message);
      if (result.ok && handlers_.on_accepted) std::exchange(handlers_.on_accepted, nullptr)();
      if (!calls_.Answer(EchoKey(message["echo"]), std::move(result))) {
        LogDebug("收到的 API 响应没有对应的调用（可能已超时）：" + EchoKey(message["echo"]));
      }
      return;
    }
    case IncomingKind::kFailureNotice: {
      // How NapCat and LLOneBot report a wrong access token on a connection they accepted
      // (retcode 1403) before they close it.
      const ApiResult result = ReadApiResponse(message);
      if (!result.ok) {
        LogWarning("OneBot 实现报告错误（" + peer_ + "）：" + result.error +
                   (result.retcode == 1403 ? "；请检查 access_token" : ""));
      }
      return;
    }
    case IncomingKind::kEvent:
      if (message.contains("post_type") && handlers_.on_accepted) {
        std::exchange(handlers_.on_accepted, nullptr)();
      }
      handlers_.on_event(message);
      return;
  }
}

void WsConnection::Call(const std::string& action, json params, ApiCallback done) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), action, params = std::move(params),
                                  done = std::move(done)]() mutable {
    if (!self->open_) {
      done(Unanswered("连接已断开"));
      return;
    }
    const std::string echo = self->calls_.Add(action, std::move(done));
    self->Send(JsonText(json{{"action", action}, {"params", std::move(params)}, {"echo", echo}}));
  });
}

void WsConnection::Post(std::function<void()> task) {
  asio::post(ws_.get_executor(), std::move(task));
}

void WsConnection::Send(std::string text) {
  outbox_.push_back(std::move(text));
  if (outbox_.size() == 1) WriteNext();
}

void WsConnection::WriteNext() {
  ws_.text(true);
  ws_.async_write(asio::buffer(outbox_.front()),
                  [self = shared_from_this()](beast::error_code error, std::size_t) {
                    self->outbox_.pop_front();
                    if (error) {
                      self->outbox_.clear();
                      return;  // the read side notices the broken connection
                    }
                    if (!self->outbox_.empty()) self->WriteNext();
                  });
}

void WsConnection::Close() {
  if (!open_) return;
  ws_.async_close(websocket::close_code::going_away,
                  [self = shared_from_this()](beast::error_code) {});
  End("正在停止");
}

void WsConnection::End(const std::string& why) {
  if (!open_) return;
  open_ = false;
  calls_.FailAll(why);
  (void)lease_.Resize(0);
  if (handlers_.on_closed) std::exchange(handlers_.on_closed, nullptr)(why);
}

}  // namespace robothost::onebot
