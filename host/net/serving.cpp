// The servers' socket and thread: io_context::run again after each exception a handler let out.
#include "host/net/serving.h"

namespace robothost::net {

std::thread RunOnOwnThread(boost::asio::io_context& io,
                           std::function<void(const std::exception&)> failed) {
  return std::thread([&io, failed = std::move(failed)] {
    for (;;) {
      try {
        // run returns normally once Stop has stopped io_; an exception from a handler leaves run
        // early, goes to failed, and the loop calls run again for the remaining work.
        io.run();
        return;
      } catch (const std::exception& error) {
        failed(error);
      }
    }
  });
}

std::uint16_t Listener::Listen(const boost::asio::ip::tcp::endpoint& endpoint, bool reuse_address,
                               boost::system::error_code& error) {
  acceptor_.open(endpoint.protocol(), error);
  if (!error && reuse_address) {
    acceptor_.set_option(boost::asio::socket_base::reuse_address(true), error);
  }
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
  // Each step runs only if the ones before succeeded, so error holds the first failure.
  if (error) return 0;
  // Read back from the socket, so asking for port 0 gives the port the system chose.
  const std::uint16_t port = acceptor_.local_endpoint(error).port();
  return error ? 0 : port;
}

void Listener::Stop() {
  io_.stop();
  // The joinable check lets Stop run again from the destructor, or on a listener that never
  // served, without a second join.
  if (thread_.joinable()) thread_.join();
}

}  // namespace robothost::net
