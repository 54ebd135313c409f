// What the adapter's connection types share: the Boost.Beast names, the limits every
// connection keeps, and the Hub, the listening side's state that connections reach.
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/core/json_text.h"
#include "host/core/limits.h"
#include "host/onebot/adapter.h"
#include "host/onebot/config.h"

namespace robothost::onebot {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// One WebSocket message or HTTP body.
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
// An HTTP request's or response's header block.
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
// The read buffer of an HTTP connection. Whatever the parser must see whole (the header block, a
// chunk-size line with its extensions, the trailer block) has to fit in it, so it bounds them;
// body data only passes through it.
inline constexpr std::size_t kReadBufferBytes = 16 * 1024;
// Failed logins an address may make in a window before its connections are closed unread.
inline constexpr int kFailedLoginLimit = 10;
inline constexpr auto kFailedLoginWindow = std::chrono::seconds(60);

// Beast's own string_view as the standard one.
inline std::string_view Sv(beast::string_view text) { return {text.data(), text.size()}; }

// "address:port" of a connected socket; empty when it has gone.
std::string RemoteName(const tcp::socket& socket);
// The address alone, the key of failed-login counting.
std::string RemoteAddress(const tcp::socket& socket);

// A place on a listening port, given back when the connection that holds it ends.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<ConnectionCap> cap, std::string port_name)
      : cap_(std::move(cap)), port_name_(std::move(port_name)) {}
  ~ConnectionSlot();
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::shared_ptr<ConnectionCap> cap_;  // shared: a connection may end after its listener
  std::string port_name_;
};

// The state the listening side shares with every connection. Network thread only.
struct Hub {
  Hub(const Config& hub_config, Adapter& hub_adapter, asio::io_context& hub_io);

  const Config& config;
  Adapter& adapter;
  asio::io_context& io;
  std::shared_ptr<MemoryBudget> budget;
  FailedLogins failed_logins;
  bool shutting_down = false;

  // Counts a failed login of `address`; logs the first of its window only.
  void FailedLogin(const std::string& address, const std::string& what);
  // Whether connections from `address` are closed unread for now.
  bool Blocked(const std::string& address);
};

// The group message of a WebSocket event for the plugin (see ReadEvent); false, after logging
// why, for an event that is none or is malformed. A notice that a group's members changed is
// told to `adapter` here.
[[nodiscard]] bool ReadGroupMessage(Adapter& adapter, const nlohmann::json& event,
                                    std::int64_t self_id, GroupMessage& message);

// Runs `io` until it stops. An exception that leaves a handler is logged and running goes on:
// the handler's objects, and with them the connection it served, are released as the exception
// passes, so one bad request ends its own connection and never the process.
void RunGuarded(asio::io_context& io);

}  // namespace robothost::onebot
