// The nickname service's serving machinery: the listening socket, the accept loop with its cap on
// the connections open at once, and the thread that runs them.
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility> itself, so <utility> comes
// first (kept there against the include sorting).
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace robothost::net {

// Accepts connections on `acceptor` until it is closed or its io_context stops. Each goes to
// `serve` (a tcp::socket), unless `open()` connections are open already at `limit`: then it is
// closed at once.
template <typename Open, typename Serve>
void AcceptConnections(boost::asio::ip::tcp::acceptor& acceptor, std::size_t limit, Open open,
                       Serve serve) {
  acceptor.async_accept([&acceptor, limit, open, serve](boost::system::error_code error,
                                                        boost::asio::ip::tcp::socket socket) {
    if (error == boost::asio::error::operation_aborted) return;
    if (!error) {
      if (open() >= limit) {
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        serve(std::move(socket));
      }
    }
    AcceptConnections(acceptor, limit, open, serve);
  });
}

// Runs `io` on a thread of its own until it stops. An exception that leaves a handler ends that
// handler's connection (its objects are released as it passes) and goes to `failed`; the
// server goes on.
std::thread RunOnOwnThread(boost::asio::io_context& io,
                           std::function<void(const std::exception&)> failed);

// One listening socket and the thread that serves it. Stopped, and its thread joined, when it
// goes: declare it after what its connections use, so that they go first.
class Listener {
 public:
  Listener() = default;
  ~Listener() { Stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Opens, binds (reusing the address when `reuse_address`) and listens at `endpoint`. The port
  // bound, or 0 with the reason in `error`.
  std::uint16_t Listen(const boost::asio::ip::tcp::endpoint& endpoint, bool reuse_address,
                       boost::system::error_code& error);

  // Serves on a thread of its own: each accepted socket becomes a Connection(socket, shared),
  // started at once, with at most `limit` open together (`shared.open` counts them, see
  // AcceptConnections). An exception a handler lets out ends its connection and is logged
  // through `shared.log` after the server's `name`.
  template <typename Connection, typename Shared>
  void Serve(std::size_t limit, Shared& shared, const std::string& name) {
    AcceptConnections(
        acceptor_, limit, [&shared] { return shared.open; },
        [&shared](boost::asio::ip::tcp::socket socket) {
          std::make_shared<Connection>(std::move(socket), shared)->Start();
        });
    thread_ = RunOnOwnThread(io_, [&shared, name](const std::exception& error) {
      shared.log(name + "：处理请求时出错，已断开这个连接：" + error.what());
    });
  }

  // Stops serving and waits for the thread. Safe to call more than once.
  void Stop();

 private:
  boost::asio::io_context io_{1};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::thread thread_;
};

}  // namespace robothost::net
