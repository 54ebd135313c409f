// The peer's network code (Boost.Beast), kept in this one file.
#include "onebot_peer.h"

// Boost 1.74's Asio uses std::exchange without including <utility> itself.
#include <utility>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "host/platform/hmac.h"
#include "loopback_socket.h"

namespace onebot_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

}  // namespace

json PeerState::Answer(const std::string& action, const json& params) {
  {
    // The braces release mutex_ before the answer is built: get_group_member_list below locks the
    // same std::mutex again, and locking it twice on one thread would deadlock.
    const std::lock_guard lock(mutex_);
    calls_.push_back(ApiCall{action, params, std::chrono::steady_clock::now()});
  }
  // Wakes WaitFor so it can rescan calls_; the call is recorded before any answer is chosen, so
  // calls that get no reply or a failure are still visible to tests.
  changed_.notify_all();
  // An override in `answers` wins over every built-in answer and is returned exactly as stored;
  // the WebSocket transports add the echo field afterwards.
  if (const auto found = answers.find(action); found != answers.end()) return found->second;
  const json ok = {{"status", "ok"}, {"retcode", 0}};
  const json failed = {
      {"status", "failed"}, {"retcode", 100}, {"data", nullptr}, {"wording", "no such member"}};
  if (action == "get_login_info") {
    json answer = ok;
    answer["data"] = {{"user_id", self_id}, {"nickname", nickname}};
    return answer;
  }
  if (action == "get_group_member_info") {
    // A call without user_id looks up member 0, so it fails with retcode 100 unless roles has an
    // entry for 0. For example, user_id 5 with roles {5: "owner"} yields data {group_id, user_id:
    // 5, role: "owner"}.
    const std::int64_t user = params.value("user_id", std::int64_t{0});
    const auto found = roles.find(user);
    if (found == roles.end()) return failed;
    json answer = ok;
    answer["data"] = {{"group_id", params.value("group_id", std::int64_t{0})},
                      {"user_id", user},
                      {"role", found->second}};
    return answer;
  }
  if (action == "get_group_member_list") {
    // members_ is the only lookup table kept under mutex_, matching SetMembers, which may run from
    // the test thread while a network thread answers.
    const std::lock_guard lock(mutex_);
    const auto found = members_.find(params.value("group_id", std::int64_t{0}));
    if (found == members_.end()) return failed;
    json answer = ok;
    answer["data"] = found->second;
    return answer;
  }
  if (action == "get_stranger_info") {
    const std::int64_t user = params.value("user_id", std::int64_t{0});
    const auto found = strangers.find(user);
    if (found == strangers.end()) return failed;
    json answer = ok;
    answer["data"] = {
        {"user_id", user}, {"nickname", found->second}, {"sex", "unknown"}, {"age", 0}};
    return answer;
  }
  if (action == "send_group_msg") {
    json answer = ok;
    // Every send_group_msg gets message_id 1, however many messages are sent.
    answer["data"] = {{"message_id", 1}};
    return answer;
  }
  if (action == "set_group_kick") {
    json answer = ok;
    answer["data"] = nullptr;
    return answer;
  }
  // Any action not handled above gets retcode 1404 with null data and no wording field.
  return json{{"status", "failed"}, {"retcode", 1404}, {"data", nullptr}};
}

void PeerState::SetMembers(std::int64_t group, json members) {
  const std::lock_guard lock(mutex_);
  // Replaces any earlier list for the same group.
  members_[group] = std::move(members);
}

std::vector<ApiCall> PeerState::WaitFor(const std::string& action, std::size_t count,
                                        std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::vector<ApiCall> found;
  // The predicate is checked before the first wait, so calls that already arrived return at once.
  // Each check rebuilds `found` from all of calls_, so the result holds every matching call,
  // possibly more than `count`. For example, with count 2 and three arrivals, all three are
  // returned. On timeout it holds the matches of the last check.
  changed_.wait_for(lock, timeout, [&] {
    found.clear();
    for (const ApiCall& call : calls_) {
      if (call.action == action) found.push_back(call);
    }
    return found.size() >= count;
  });
  return found;
}

std::vector<ApiCall> PeerState::Calls(const std::string& action) {
  // Returns a copy, so later calls do not change the returned vector.
  const std::lock_guard lock(mutex_);
  std::vector<ApiCall> found;
  for (const ApiCall& call : calls_) {
    if (call.action == action) found.push_back(call);
  }
  return found;
}

RawExchange SendRaw(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds timeout,
                    const std::string& then) {
  RawExchange exchange;
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code error;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  // A refused connection returns with connected false and nothing received.
  if (error) return exchange;
  exchange.connected = true;
  // Writing and reading at once: a server that answers early and closes must not leave the
  // writer blocked on a full socket buffer.
  asio::async_write(socket, asio::buffer(bytes), [](beast::error_code, std::size_t) {});
  std::array<char, 4096> chunk;
  // read_next and both handlers capture locals by reference; that is valid only because io.run_for
  // below returns before any of them leave scope.
  std::function<void()> read_next = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](beast::error_code read_error, std::size_t n) {
      // This holds only for the first read that brings data, since `received` is no longer empty
      // afterwards. `then` is therefore sent at most once, right after the server's first bytes.
      if (exchange.received.empty() && n > 0 && !then.empty()) {
        asio::async_write(socket, asio::buffer(then), [](beast::error_code, std::size_t) {});
      }
      // Data is appended before the error check because a read can deliver its final bytes
      // together with end-of-file.
      exchange.received.append(chunk.data(), n);
      if (read_error) {
        // Any read error, whether end-of-file or a reset, counts as closed by the server.
        exchange.closed_by_server = true;
        io.stop();
        return;
      }
      read_next();
    });
  };
  read_next();
  // If the timeout passes first, closed_by_server stays false and `received` holds whatever
  // arrived until then.
  io.run_for(timeout);
  return exchange;
}

std::string Sign(const std::string& secret, const std::string& body) {
  robothost::platform::Sha1Digest digest;
  // On failure the result is "sha1=?", which never equals a hex signature.
  if (!robothost::platform::HmacSha1(secret, body, digest)) return "sha1=?";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "sha1=";
  // Each digest byte becomes two lowercase hex digits, high nibble first; byte 0xA7 gives 'a' (10)
  // then '7'.
  for (const unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

// ---- reverse WebSocket client ----

struct WsPeer::Impl {
  explicit Impl(PeerState& peer_state) : state(peer_state), ws(io) {}

  void ReadNext() {
    // The read loop re-arms itself after each message and stops only on an error, such as a close
    // by the adapter or by Drop. That error is published through `closed` for WaitClosed.
    ws.async_read(buffer, [this](beast::error_code error, std::size_t) {
      if (error) {
        const std::lock_guard lock(mutex);
        closed = true;
        closed_changed.notify_all();
        return;
      }
      const std::string text = beast::buffers_to_string(buffer.data());
      // Emptying the buffer keeps the next message from being appended to this one.
      buffer.consume(buffer.size());
      // With exceptions off, text that is not JSON parses to a discarded value; it fails is_object
      // and is skipped, while the loop keeps reading.
      const json call = json::parse(text, nullptr, false);
      if (call.is_object() && call.contains("action")) {
        const std::string action = call["action"].get<std::string>();
        json answer = state.Answer(action, call.value("params", json::object()));
        // Copying echo lets the adapter match the reply to its request.
        if (call.contains("echo")) answer["echo"] = call["echo"];
        Answer(action, answer.dump());
      }
      ReadNext();
    });
  }

  void Answer(const std::string& action, std::string text) {
    // Unanswered actions were already recorded by state.Answer; here only the reply is withheld.
    if (std::find(state.unanswered.begin(), state.unanswered.end(), action) !=
        state.unanswered.end()) {
      return;
    }
    if (state.answer_delay.count() == 0) {
      Write(std::move(text));
      return;
    }
    // The timer is owned through the shared_ptr captured by its own handler, so it lives until it
    // fires after this function returns. Each reply has its own timer.
    auto timer = std::make_shared<asio::steady_timer>(io, state.answer_delay);
    timer->async_wait([this, timer, text = std::move(text)](beast::error_code) mutable {
      Write(std::move(text));
    });
  }

  void Write(std::string text) {
    outbox.push_back(std::move(text));
    // Only one async_write may be in flight on the stream. The chain starts only when the queue
    // was empty; otherwise the running chain picks up this message.
    if (outbox.size() == 1) WriteNext();
  }

  void WriteNext() {
    ws.text(true);
    // The message stays at the front of the deque until its write completes, so the buffer passed
    // here remains valid.
    ws.async_write(asio::buffer(outbox.front()), [this](beast::error_code error, std::size_t) {
      outbox.pop_front();
      if (error) {
        // After a failed write the queued messages are discarded; the next Write finds the queue
        // empty and starts a new chain.
        outbox.clear();
        return;
      }
      if (!outbox.empty()) WriteNext();
    });
  }

  PeerState& state;
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  // Touched only on the io thread: Write runs in read and timer handlers and in lambdas posted by
  // SendText.
  std::deque<std::string> outbox;
  std::thread thread;
  // Guards `closed`, which the io thread sets and WaitClosed reads from the test thread.
  std::mutex mutex;
  std::condition_variable closed_changed;
  bool closed = false;
};

WsPeer::WsPeer(PeerState& state) : impl_(std::make_unique<Impl>(state)) {}

WsPeer::~WsPeer() {
  // The thread exists only after a successful Connect. Closing the socket on the io thread fails
  // the pending read, the loop ends, and io.run returns once no timers remain, so join can finish.
  if (impl_->thread.joinable()) {
    asio::post(impl_->io, [impl = impl_.get()] {
      beast::error_code ignored;
      beast::get_lowest_layer(impl->ws).socket().close(ignored);
    });
    impl_->thread.join();
  }
}

int WsPeer::Connect(std::uint16_t port, const std::string& path, const std::string& token,
                    const std::string& role) {
  Impl& impl = *impl_;
  beast::error_code error;
  // Connect and the handshake run synchronously on the calling thread, before the io thread
  // exists.
  beast::get_lowest_layer(impl.ws).socket().connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  // 0 means no TCP connection at all, as distinct from an HTTP status.
  if (error) return 0;
  // As the WebSocket libraries of the implementations do: each message leaves at once.
  beast::get_lowest_layer(impl.ws).socket().set_option(tcp::no_delay(true), error);
  const std::int64_t self_id = impl.state.self_id;
  impl.ws.set_option(
      websocket::stream_base::decorator([token, self_id, role](websocket::request_type& request) {
        request.set("X-Client-Role", role);
        request.set("X-Self-ID", std::to_string(self_id));
        if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
      }));
  websocket::response_type response;
  impl.ws.handshake(response, "127.0.0.1:" + std::to_string(port), path, error);
  // A refused upgrade returns the status the adapter sent, for example 401.
  if (error) return response.result_int();
  // The read is queued before the thread starts, so io.run has work and does not return at once.
  impl.ReadNext();
  // Capturing impl by reference is valid because the destructor joins this thread before Impl is
  // destroyed.
  impl.thread = std::thread([&impl] { impl.io.run(); });
  return 101;
}

void WsPeer::Send(const json& event) { SendText(event.dump()); }

void WsPeer::SendText(std::string text) {
  // Posted rather than written directly because outbox is touched only on the io thread; the call
  // returns before the message is sent.
  asio::post(impl_->io, [impl = impl_.get(), text = std::move(text)]() mutable {
    impl->Write(std::move(text));
  });
}

void WsPeer::Drop() {
  // The close makes the pending read fail, which sets `closed`.
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    beast::get_lowest_layer(impl->ws).socket().close(ignored);
  });
}

bool WsPeer::WaitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // Returns false if the connection is still open when the timeout ends.
  return impl_->closed_changed.wait_for(lock, timeout, [this] { return impl_->closed; });
}

// ---- HTTP API server and event poster ----

struct HttpPeer::Impl {
  explicit Impl(PeerState& peer_state)
      : state(peer_state), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  void AcceptNext() {
    // Each accepted socket gets its own stream, buffer and request. They are held by shared_ptr in
    // the handlers until the response is written. The accept is re-armed at once, so requests are
    // served concurrently; an accept error ends the chain.
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error) return;
      auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
      auto buffer = std::make_shared<beast::flat_buffer>();
      auto request = std::make_shared<http::request<http::string_body>>();
      http::async_read(
          *stream, *buffer, *request,
          [this, stream, buffer, request](beast::error_code read_error, std::size_t) {
            if (read_error) return;
            {
              const std::lock_guard lock(mutex);
              // A request without the header records an empty string, so there is one entry for
              // each request read.
              authorizations.emplace_back(request->operator[](http::field::authorization));
            }
            // The action is the target with one leading slash removed: "/send_group_msg" becomes
            // "send_group_msg". A query string is kept, so "/x?a=1" asks for action "x?a=1" and
            // gets retcode 1404.
            std::string action(request->target());
            if (!action.empty() && action.front() == '/') action.erase(0, 1);
            const json params = json::parse(request->body(), nullptr, false);
            auto response =
                std::make_shared<http::response<http::string_body>>(http::status::ok, 11);
            response->set(http::field::content_type, "application/json");
            response->body() = state.Answer(action, params).dump();
            // One request per connection: after the response is written, the socket is shut down
            // in both directions.
            response->keep_alive(false);
            response->prepare_payload();
            http::async_write(*stream, *response,
                              [stream, response](beast::error_code, std::size_t) {
                                beast::error_code ignored;
                                stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
                              });
          });
      AcceptNext();
    });
  }

  PeerState& state;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> authorizations;
};

HttpPeer::HttpPeer(PeerState& state) : impl_(std::make_unique<Impl>(state)) {
  // Accepting is queued before the thread starts, so io.run has work and keeps running.
  impl_->AcceptNext();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HttpPeer::~HttpPeer() {
  // Stopping abandons pending accepts and exchanges, so join returns even with connections open.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t HttpPeer::api_port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<std::string> HttpPeer::api_authorizations() const {
  const std::lock_guard lock(impl_->mutex);
  // Returns a copy taken under the lock.
  return impl_->authorizations;
}

HttpPeer::PostResult HttpPeer::PostEvent(std::uint16_t port, const std::string& path,
                                         const std::string& body, const std::string& signature,
                                         std::int64_t self_id) {
  // `elapsed` covers the whole attempt, including ones that fail or time out.
  const auto start = std::chrono::steady_clock::now();
  asio::io_context io;
  beast::tcp_stream stream(io);
  http::request<http::string_body> request{http::verb::post, path, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::content_type, "application/json");
  request.set("X-Self-ID", std::to_string(self_id));
  if (!signature.empty()) request.set("X-Signature", signature);
  request.body() = body;
  request.prepare_payload();
  http::response<http::string_body> response;
  beast::flat_buffer buffer;
  PostResult result;
  // One deadline covers connect, write and read together. If it passes, the pending operation
  // fails and status stays 0. run_for's 11 seconds only bounds the loop itself.
  stream.expires_after(std::chrono::seconds(10));
  stream.async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code error) {
        // Any failure ends the chain, leaving status 0 and an empty body.
        if (error) return;
        http::async_write(stream, request, [&](beast::error_code write_error, std::size_t) {
          if (write_error) return;
          http::async_read(stream, buffer, response,
                           [&](beast::error_code read_error, std::size_t) {
                             if (read_error) return;
                             // Any HTTP status counts as an answer, for example 401 with its body.
                             result.status = response.result_int();
                             result.body = response.body();
                           });
        });
      });
  io.run_for(std::chrono::seconds(11));
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return result;
}

// ---- forward WebSocket server ----

struct WsServerPeer::Impl {
  // One client connection, owned jointly by `connections` and the handlers that capture it, so it
  // outlives DropAll until its handlers finish. `open` is true between an accepted upgrade and a
  // read error or drop.
  struct Connection {
    explicit Connection(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::deque<std::string> outbox;
    bool open = false;
  };

  Impl(PeerState& peer_state, std::string expected_token, TokenRefusal token_refusal)
      : state(peer_state),
        token(std::move(expected_token)),
        refusal(token_refusal),
        work(asio::make_work_guard(io)) {
    thread = std::thread([this] { io.run(); });
  }

  // Runs `task` on the network thread and waits for it.
  template <typename Task>
  void RunOnIo(Task task) {
    std::promise<void> done;
    // The promise and task are captured by reference; that is valid because this call waits for
    // completion. It must not be called from the io thread, which would wait on itself.
    asio::post(io, [&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }

  void AcceptNext() {
    acceptor->async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error) return;
      auto connection = std::make_shared<Connection>(std::move(socket));
      connections.push_back(connection);
      // The upgrade request is read as plain HTTP first, so OnRequest can check the token before
      // deciding whether to accept.
      http::async_read(connection->ws.next_layer(), connection->buffer, connection->request,
                       [this, connection](beast::error_code read_error, std::size_t) {
                         if (!read_error) OnRequest(connection);
                       });
      AcceptNext();
    });
  }

  void Record(int status) {
    const std::lock_guard lock(mutex);
    attempts.push_back(Attempt{std::chrono::steady_clock::now(), status});
    // One notify serves both WaitForAttempts and WaitForOpen, which share `changed`.
    changed.notify_all();
  }

  void OnRequest(const std::shared_ptr<Connection>& connection) {
    const std::string authorization(connection->request[http::field::authorization]);
    // An empty expected token accepts every request, with or without an Authorization header.
    const bool token_ok = token.empty() || authorization == "Bearer " + token;
    if (!token_ok && refusal == TokenRefusal::kAfterAccepting) {
      connection->ws.async_accept(connection->request, [this, connection](beast::error_code error) {
        if (error) return;
        // Recorded only after the upgrade succeeded; a failed upgrade leaves no attempt.
        Record(1403);
        connection->ws.text(true);
        // Kept in a shared_ptr held by the write handler so the buffer lives until the write
        // completes.
        auto failure = std::make_shared<std::string>(
            R"({"status":"failed","retcode":1403,"data":null,"message":"token验证失败","wording":"token验证失败"})");
        connection->ws.async_write(asio::buffer(*failure),
                                   [connection, failure](beast::error_code, std::size_t) {
                                     // The close follows the failure message whether or not the
                                     // write succeeded.
                                     connection->ws.async_close(websocket::close_code::normal,
                                                                [connection](beast::error_code) {});
                                   });
      });
      return;
    }
    if (!token_ok) {
      Record(401);
      auto response = std::make_shared<http::response<http::string_body>>(
          http::status::unauthorized, connection->request.version());
      response->body() = "bad token";
      response->keep_alive(false);
      response->prepare_payload();
      // Written on the raw TCP stream, because no WebSocket upgrade happens on this path.
      http::async_write(connection->ws.next_layer(), *response,
                        [connection, response](beast::error_code, std::size_t) {
                          beast::error_code ignored;
                          connection->ws.next_layer().socket().shutdown(tcp::socket::shutdown_both,
                                                                        ignored);
                        });
      return;
    }
    connection->ws.async_accept(connection->request, [this, connection](beast::error_code error) {
      if (error) return;
      // `open` is set before Record, so a test woken by WaitForOpen finds the connection usable by
      // a later Send.
      connection->open = true;
      Record(101);
      ReadNext(connection);
    });
  }

  void ReadNext(const std::shared_ptr<Connection>& connection) {
    connection->ws.async_read(
        connection->buffer, [this, connection](beast::error_code error, std::size_t) {
          if (error) {
            connection->open = false;
            return;
          }
          const std::string text = beast::buffers_to_string(connection->buffer.data());
          connection->buffer.consume(connection->buffer.size());
          const json call = json::parse(text, nullptr, false);
          if (call.is_object() && call.contains("action")) {
            // Every parsed call is answered at once through Write on the same connection.
            json answer = state.Answer(call["action"].get<std::string>(),
                                       call.value("params", json::object()));
            if (call.contains("echo")) answer["echo"] = call["echo"];
            Write(connection, answer.dump());
          }
          ReadNext(connection);
        });
  }

  void Write(const std::shared_ptr<Connection>& connection, std::string text) {
    connection->outbox.push_back(std::move(text));
    // Same one-write-at-a-time queue as WsPeer, kept separately for each connection.
    if (connection->outbox.size() == 1) WriteNext(connection);
  }

  void WriteNext(const std::shared_ptr<Connection>& connection) {
    connection->ws.text(true);
    connection->ws.async_write(asio::buffer(connection->outbox.front()),
                               [this, connection](beast::error_code error, std::size_t) {
                                 connection->outbox.pop_front();
                                 if (error) {
                                   connection->outbox.clear();
                                   return;
                                 }
                                 if (!connection->outbox.empty()) WriteNext(connection);
                               });
  }

  // No close frame is sent; pending operations on these sockets fail, and their handlers end
  // without re-arming. Clearing the list keeps Send from choosing these connections.
  void DropAll() {
    for (const auto& connection : connections) {
      beast::error_code ignored;
      connection->open = false;
      connection->ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
      connection->ws.next_layer().socket().close(ignored);
    }
    connections.clear();
  }

  PeerState& state;
  const std::string token;
  const TokenRefusal refusal;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  // Non-null only between a successful Listen and the next Shutdown.
  std::unique_ptr<tcp::acceptor> acceptor;
  std::vector<std::shared_ptr<Connection>> connections;  // network thread only
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Attempt> attempts;  // under mutex
};

WsServerPeer::WsServerPeer(PeerState& state, std::string token, TokenRefusal refusal)
    : impl_(std::make_unique<Impl>(state, std::move(token), refusal)) {}

WsServerPeer::~WsServerPeer() {
  Shutdown();
  // Shutdown ran on the io thread; releasing the guard and stopping lets io.run return so join
  // finishes.
  impl_->work.reset();
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t WsServerPeer::Listen(std::uint16_t port) {
  std::uint16_t bound = 0;
  // Runs on the io thread because the acceptor and AcceptNext are touched only there. Each step
  // runs only if the previous one succeeded.
  impl_->RunOnIo([&] {
    Impl& impl = *impl_;
    beast::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl.acceptor = std::make_unique<tcp::acceptor>(impl.io);
    impl.acceptor->open(endpoint.protocol(), error);
    // reuse_address lets a later Listen bind the same port while connections from before a
    // Shutdown still linger.
    if (!error) impl.acceptor->set_option(asio::socket_base::reuse_address(true), error);
    // The adapter is a child process: it must not inherit the listening socket, or the port
    // stays taken after Shutdown.
    if (!error) {
      test_support::KeepFromChildProcesses(
          static_cast<test_support::SocketHandle>(impl.acceptor->native_handle()));
    }
    if (!error) impl.acceptor->bind(endpoint, error);
    if (!error) impl.acceptor->listen(asio::socket_base::max_listen_connections, error);
    // Any failure leaves no acceptor and returns 0.
    if (error) {
      std::fprintf(stderr, "WsServerPeer: cannot listen on port %u: %s\n", port,
                   error.message().c_str());
      impl.acceptor.reset();
      return;
    }
    bound = impl.acceptor->local_endpoint().port();
    impl.AcceptNext();
  });
  return bound;
}

void WsServerPeer::Shutdown() {
  impl_->RunOnIo([impl = impl_.get()] {
    if (impl->acceptor) {
      beast::error_code ignored;
      // Closing fails the pending accept, ending the AcceptNext chain; the reset makes a second
      // Shutdown do nothing here.
      impl->acceptor->close(ignored);
      impl->acceptor.reset();
    }
    impl->DropAll();
  });
}

void WsServerPeer::Drop() {
  // The acceptor is left in place, so the adapter can dial again at once.
  impl_->RunOnIo([impl = impl_.get()] { impl->DropAll(); });
}

void WsServerPeer::Send(const json& event) {
  // Posted without waiting; the search goes from newest to oldest. If no connection is open, the
  // event is silently discarded.
  asio::post(impl_->io, [impl = impl_.get(), text = event.dump()]() mutable {
    for (auto it = impl->connections.rbegin(); it != impl->connections.rend(); ++it) {
      if ((*it)->open) {
        impl->Write(*it, std::move(text));
        return;
      }
    }
  });
}

std::vector<WsServerPeer::Attempt> WsServerPeer::WaitForAttempts(
    std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // Returns every attempt so far, not just `count`, and fewer than `count` on timeout.
  impl_->changed.wait_for(lock, timeout, [&] { return impl_->attempts.size() >= count; });
  return impl_->attempts;
}

bool WsServerPeer::WaitForOpen(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // Counts every accepted upgrade since construction, including connections already dropped;
  // returns false on timeout.
  return impl_->changed.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(
               std::count_if(impl_->attempts.begin(), impl_->attempts.end(),
                             [](const Attempt& a) { return a.status == 101; })) >= count;
  });
}

}  // namespace onebot_test
