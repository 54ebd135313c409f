// The listening side: the ports, what each may hold, the forward dialler, and the one network
// thread that runs every connection.
#include "host/onebot/network.h"

#include <list>

#include "host/core/log.h"
#include "host/onebot/event.h"
#include "host/onebot/http_api_client.h"
#include "host/onebot/http_post_server.h"
#include "host/onebot/net_common.h"
#include "host/onebot/ws_accepted.h"
#include "host/onebot/ws_dialled.h"
#include "host/platform/process.h"

namespace robothost::onebot {

// The error code is discarded, so a socket that has been closed or reset does not make this call
// throw.
std::string RemoteName(const tcp::socket& socket) {
  beast::error_code ignored;
  const auto endpoint = socket.remote_endpoint(ignored);
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::string RemoteAddress(const tcp::socket& socket) {
  beast::error_code ignored;
  return socket.remote_endpoint(ignored).address().to_string();
}

// Runs when the last holder of the slot lets go, whether the session ended or OnAccept returned
// early. It gives the place back and, if that ends a burst of refusals, logs one warning with the
// burst's count.
ConnectionSlot::~ConnectionSlot() {
  if (const std::size_t refused = cap_->Release(); refused > 0) {
    LogWarning(port_name_ + " 的连接数曾达到上限 max_connections，期间关闭了 " +
               std::to_string(refused) + " 个新连接");
  }
}

// The budget is created shared because every connection's Lease keeps it alive. Failed logins are
// counted at kFailedLoginLimit per kFailedLoginWindow, that is 10 within 60 seconds.
Hub::Hub(const Config& hub_config, Adapter& hub_adapter, asio::io_context& hub_io)
    : config(hub_config),
      adapter(hub_adapter),
      io(hub_io),
      budget(std::make_shared<MemoryBudget>(hub_config.max_buffered_bytes)),
      failed_logins(kFailedLoginLimit, kFailedLoginWindow) {}

// Record decides whether this failure is the first in its window; later ones reach the log only
// through the periodic summary.
void Hub::FailedLogin(const std::string& address, const std::string& what) {
  if (failed_logins.Record(address, FailedLogins::Clock::now())) {
    LogWarning(what + "（" + address + "；同一地址随后的失败只在汇总里报告）");
  }
}

bool Hub::Blocked(const std::string& address) {
  return failed_logins.Blocked(address, FailedLogins::Clock::now());
}

bool ReadGroupMessage(const nlohmann::json& event, std::int64_t self_id, GroupMessage& message) {
  std::string why;
  switch (ReadEvent(event, self_id, message, why)) {
    case EventKind::kMalformed:
      LogWarning("收到格式不对的事件，已忽略：" + why);
      return false;
    case EventKind::kIgnored:
      LogDebug("忽略事件：" + why);
      return false;
    case EventKind::kGroupMessage:
      break;
  }
  return true;
}

// io.run returns normally once no work is left or io.stop is called, and that ends the loop. An
// exception thrown from a handler is logged and run is entered again, so the remaining connections
// keep being served.
void RunGuarded(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& error) {
      LogError(std::string("处理连接时出错，已关闭该连接：") + error.what());
    }
  }
}

namespace {

// The adapter's view of the network thread: posts and timers on its io_context.
class IoLoop : public NetworkLoop {
 public:
  explicit IoLoop(asio::io_context& io) : io_(io) {}
  void Post(std::function<void()> task) override { asio::post(io_, std::move(task)); }
  void After(std::chrono::milliseconds delay, std::function<void()> task) override {
    // The timer lives in a shared_ptr captured by its own handler, so it stays alive until the
    // wait completes. A cancelled or failed wait skips the task.
    auto timer = std::make_shared<asio::steady_timer>(io_, delay);
    timer->async_wait([timer, task = std::move(task)](beast::error_code error) {
      if (!error) task();
    });
  }

 private:
  asio::io_context& io_;
};

class Server {
 public:
  Server(const Config& config, Adapter& adapter, asio::io_context& io)
      : hub_(config, adapter, io), summary_timer_(io), accept_pause_(io) {}

  bool Listen();
  void Shutdown();

 private:
  struct Listener {
    std::string name;
    ListenAddress address;
    bool websocket = false;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::shared_ptr<ConnectionCap> cap;
    bool paused_logged = false;
  };
  bool Open(Listener& listener);
  void AcceptNext(Listener& listener);
  void OnAccept(Listener& listener, tcp::socket socket);
  void SummariseFailedLogins();

  Hub hub_;
  // A std::list keeps the Listener references that accept handlers capture valid as further
  // listeners are appended.
  std::list<Listener> listeners_;
  // Sessions own themselves. The server keeps only weak pointers, so it can close those still
  // alive at shutdown without extending their lives.
  std::list<std::weak_ptr<AcceptedWs>> ws_sessions_;
  std::list<std::weak_ptr<HttpPostSession>> http_sessions_;
  std::vector<std::unique_ptr<ForwardClient>> forward_;
  asio::steady_timer summary_timer_;
  asio::steady_timer accept_pause_;
};

// Each socket step runs only if every step before it succeeded, so one check reports the first
// failure. The logged URL uses the bound endpoint, which shows the port actually granted when the
// configured port is 0.
bool Server::Open(Listener& listener) {
  beast::error_code error;
  const auto address = asio::ip::make_address(listener.address.host, error);
  if (error) {
    LogError(listener.name + " 的地址不对：" + listener.address.host);
    return false;
  }
  listener.acceptor = std::make_unique<tcp::acceptor>(hub_.io);
  listener.cap = std::make_shared<ConnectionCap>(hub_.config.max_connections);
  const tcp::endpoint endpoint(address, listener.address.port);
  listener.acceptor->open(endpoint.protocol(), error);
  if (!error) listener.acceptor->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) listener.acceptor->bind(endpoint, error);
  if (!error) listener.acceptor->listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    LogError(listener.name + " 无法监听 " + listener.address.host + ":" +
             std::to_string(listener.address.port) + "：" + error.message());
    return false;
  }
  const auto bound = listener.acceptor->local_endpoint(error);
  LogInfo(listener.name + ": " + (listener.websocket ? "ws://" : "http://") +
          bound.address().to_string() + ":" + std::to_string(bound.port()) + listener.address.path);
  AcceptNext(listener);
  return true;
}

void Server::AcceptNext(Listener& listener) {
  listener.acceptor->async_accept([this, &listener](beast::error_code error, tcp::socket socket) {
    // operation_aborted arrives when Shutdown closes the acceptor; either that or the shutdown
    // flag ends this listener's accept loop.
    if (error == asio::error::operation_aborted || hub_.shutting_down) return;
    if (error) {
      // Out of descriptors or memory: accepting again at once would spin. Pause, say so once.
      if (!std::exchange(listener.paused_logged, true)) {
        LogError(listener.name + " 无法接受新连接：" + error.message() + "，稍后重试");
      }
      // Retries after 200 ms. paused_logged is cleared only by the next successful accept, so a
      // run of failures produces a single log line.
      accept_pause_.expires_after(std::chrono::milliseconds(200));
      accept_pause_.async_wait([this, &listener](beast::error_code wait_error) {
        if (!wait_error && !hub_.shutting_down) AcceptNext(listener);
      });
      return;
    }
    listener.paused_logged = false;
    OnAccept(listener, std::move(socket));
    // Re-arming after each handled accept keeps one accept outstanding per listener at a time.
    AcceptNext(listener);
  });
}

void Server::OnAccept(Listener& listener, tcp::socket socket) {
  const ConnectionCap::Admission admission = listener.cap->Admit();
  if (!admission.admitted) {
    if (admission.log_refusal) {
      LogWarning(listener.name + " 的连接数已达上限 max_connections（" +
                 std::to_string(hub_.config.max_connections) + "），新连接将被直接关闭");
    }
    return;  // the socket closes as it goes
  }
  // The slot is taken before the blocked check, so a blocked connection holds a place only until
  // this function returns. At that point the slot's destructor releases the place and the socket
  // closes.
  auto slot = std::make_shared<ConnectionSlot>(listener.cap, listener.name);
  if (hub_.Blocked(RemoteAddress(socket))) return;  // too many failed logins: closed unread
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (listener.websocket) {
    auto session = std::make_shared<AcceptedWs>(std::move(socket), hub_, std::move(slot));
    // Expired entries are pruned on each accept, so the weak-pointer lists do not grow with every
    // connection ever made.
    ws_sessions_.remove_if([](const std::weak_ptr<AcceptedWs>& s) { return s.expired(); });
    ws_sessions_.push_back(session);
    session->Start();
  } else {
    auto session = std::make_shared<HttpPostSession>(std::move(socket), hub_, std::move(slot));
    http_sessions_.remove_if([](const std::weak_ptr<HttpPostSession>& s) { return s.expired(); });
    http_sessions_.push_back(session);
    session->Start();
  }
}

void Server::SummariseFailedLogins() {
  // Every 5 seconds the ended failed-login windows are written out, then the timer re-arms. The
  // cancel in Shutdown makes the wait fail, which ends the cycle.
  summary_timer_.expires_after(std::chrono::seconds(5));
  summary_timer_.async_wait([this](beast::error_code error) {
    if (error) return;
    for (const std::string& line : hub_.failed_logins.TakeSummaries(FailedLogins::Clock::now())) {
      LogWarning(line);
    }
    SummariseFailedLogins();
  });
}

bool Server::Listen() {
  if (hub_.config.reverse_ws) {
    // Listeners open in the order reverse_ws, then http_post. The first one that cannot open makes
    // Listen return false.
    listeners_.push_back(Listener{"reverse_ws", *hub_.config.reverse_ws, true, nullptr, nullptr});
    if (!Open(listeners_.back())) return false;
  }
  if (hub_.config.http_post) {
    listeners_.push_back(Listener{"http_post", *hub_.config.http_post, false, nullptr, nullptr});
    if (!Open(listeners_.back())) return false;
    if (hub_.config.secret.empty()) {
      LogWarning("http_post 没有设置 secret：任何人都能向它发送事件");
    }
    // HTTP POST keeps no connection: an account counts as connected while its API answers.
    if (hub_.config.http_api) {
      // The default API channel is registered under id 0, followed by one channel for each account
      // that sets its own http_api.
      hub_.adapter.AddHttpApi(
          0, std::make_shared<HttpApiChannel>(hub_.io, hub_.config, *hub_.config.http_api),
          hub_.config.http_api_url);
    }
    for (const AccountSettings& account : hub_.config.accounts) {
      if (!account.http_api) continue;
      hub_.adapter.AddHttpApi(
          account.self_id,
          std::make_shared<HttpApiChannel>(hub_.io, hub_.config, *account.http_api),
          account.api_url);
    }
  }
  // One ForwardClient is created per configured address and started at once.
  for (const ForwardAddress& address : hub_.config.forward_ws) {
    forward_.push_back(std::make_unique<ForwardClient>(hub_, address));
    forward_.back()->Start();
  }
  SummariseFailedLogins();
  return true;
}

void Server::Shutdown() {
  // The flag is set first, so accept handlers already queued return without taking new
  // connections. Closing the acceptors then ends pending accepts with operation_aborted.
  hub_.shutting_down = true;
  summary_timer_.cancel();
  accept_pause_.cancel();
  for (const auto& forward : forward_) forward->Stop();
  for (Listener& listener : listeners_) {
    beast::error_code ignored;
    if (listener.acceptor) listener.acceptor->close(ignored);
  }
  for (const auto& weak : ws_sessions_) {
    if (auto session = weak.lock()) session->Close();
  }
  for (const auto& weak : http_sessions_) {
    if (auto session = weak.lock()) session->Close();
  }
}

}  // namespace

int RunNetwork(const Config& config, Adapter& adapter) {
  asio::io_context io;
  IoLoop loop(io);
  // The adapter is handed the loop before the server is built. The loop is a local that lives
  // until this function returns.
  adapter.SetLoop(&loop);
  Server server(config, adapter, io);
  // A listener that cannot open stops the adapter here as well, so the adapter has stopped on this
  // return path too.
  if (!server.Listen()) {
    adapter.Stop();
    return 1;
  }
  asio::signal_set signals(io);
  for (const int signal_number : platform::StopSignals()) signals.add(signal_number);
  // The handler captures locals by reference, which holds because io only runs inside this
  // function. Shutdown starts closing connections, and 500 ms later io.stop ends RunGuarded even
  // if some are still closing.
  signals.async_wait([&](beast::error_code error, int signal_number) {
    if (error) return;
    LogInfo("收到 " + platform::SignalName(signal_number) + "，正在停止");
    server.Shutdown();
    // Give the closing handshakes a moment, then stop whatever is left.
    auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(500));
    timer->async_wait([&io, timer](beast::error_code) { io.stop(); });
  });
  RunGuarded(io);
  // The plugin's pending jobs hold connections and post to `io`: stop it while both exist.
  adapter.Stop();
  return 0;
}

}  // namespace robothost::onebot
