// The nickname service's sockets: accept on loopback, read one GET, ask the name source, answer
// when it answers or when the deadline passes, then let the plugin's client close first.

#include "host/nickname/nickname_service.h"

// Boost 1.74's Asio uses std::exchange without including <utility> itself, so <utility> comes
// first (kept there against the include sorting).
// clang-format off
#include <utility>
// clang-format on

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <mutex>
#include <optional>

#include "host/net/serving.h"
#include "host/nickname/nickname_answer.h"

namespace robothost::nickname {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
// Only the plugin calls, one lookup at a time; a few more allow for a stuck client or two.
constexpr std::size_t kMaxConnections = 16;
constexpr auto kReadDeadline = std::chrono::seconds(10);
// After the answer the client closes (the answer says so); one that does not is closed then.
constexpr auto kCloseWait = std::chrono::seconds(2);

// Lets a name source's answer, which may come on any thread and at any time, reach the service
// only while it runs: the service shuts the gate before it stops.
struct Gate {
  std::mutex mutex;
  bool open = true;
};

struct Shared {
  NameSource& source;
  std::function<void(const std::string&)> log;
  std::chrono::milliseconds deadline;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::size_t open = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)), deadline_(stream_.get_executor()), shared_(shared) {
    ++shared_.open;
  }
  ~Connection() { --shared_.open; }

  void Start() {
    parser_.header_limit(kMaxHeaderBytes);
    parser_.body_limit(0);
    stream_.expires_after(kReadDeadline);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->OnRequest(error);
                     });
  }

 private:
  void OnRequest(beast::error_code error) {
    if (error) return Close();
    stream_.expires_never();
    const auto& request = parser_.get();
    const std::string_view target(request.target().data(), request.target().size());
    const std::optional<std::string> qq = RequestedQq(target);
    if (request.method() != http::verb::get || !qq) {
      return Answer(http::status::not_found, std::string(kNoAnswerBody));
    }
    qq_ = *qq;
    deadline_.expires_after(shared_.deadline);
    deadline_.async_wait([self = shared_from_this()](beast::error_code wait_error) {
      if (wait_error || self->answered_) return;
      self->shared_.log("昵称服务：" + std::to_string(self->shared_.deadline.count()) +
                        " 毫秒内没有查到 " + self->qq_ + " 的昵称，回答了空昵称");
      self->Answer(http::status::ok, AnswerBody(self->qq_, std::nullopt));
    });
    // The source may answer on another thread, late, or before Lookup returns: the answer is
    // handed to the service's thread, if the service and this connection still exist. The
    // pending deadline keeps the connection alive until then.
    shared_.source.Lookup(
        qq_, [gate = shared_.gate, weak = weak_from_this()](std::optional<std::string> name) {
          const std::lock_guard lock(gate->mutex);
          std::shared_ptr<Connection> self = weak.lock();
          if (!gate->open || self == nullptr) return;
          const auto executor = self->stream_.get_executor();
          asio::post(executor, [self = std::move(self), name = std::move(name)] {
            if (self->answered_) return;
            self->Answer(http::status::ok, AnswerBody(self->qq_, name));
          });
        });
  }

  void Answer(http::status status, std::string body) {
    answered_ = true;
    deadline_.cancel();
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, "text/plain; charset=GB18030");
    response->body() = std::move(body);
    response->prepare_payload();
    response->keep_alive(false);
    stream_.expires_after(kReadDeadline);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        if (error) return self->Close();
                        self->WaitForClose();
                      });
  }

  // The client closes first, so the port is not left waiting out a closed connection and the
  // next start of the host can take it at once.
  void WaitForClose() {
    stream_.expires_after(kCloseWait);
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) return self->Close();
                              self->WaitForClose();
                            });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  asio::steady_timer deadline_;
  Shared& shared_;
  beast::flat_buffer buffer_{4 * 1024};
  http::request_parser<http::empty_body> parser_;
  std::string qq_;
  bool answered_ = false;
  std::array<char, 512> drain_{};
};

class Service final : public NicknameService {
 public:
  Service(NameSource& source, std::function<void(const std::string&)> log,
          std::chrono::milliseconds deadline)
      : shared_{source, std::move(log), deadline} {}

  ~Service() override {
    {
      const std::lock_guard lock(shared_.gate->mutex);
      shared_.gate->open = false;
    }
    listener_.Stop();
  }

  Status Listen(std::uint16_t port) {
    beast::error_code code;
    // No address reuse: a second host asking for the same port is told it is taken.
    const std::uint16_t bound =
        listener_.Listen(tcp::endpoint(asio::ip::address_v4::loopback(), port), false, code);
    if (bound == 0) {
      return Status::Error("昵称服务无法在 127.0.0.1:" + std::to_string(port) + " 上监听：" +
                           code.message());
    }
    address_ = "http://127.0.0.1:" + std::to_string(bound);
    return Status::Ok();
  }

  void Run() { listener_.Serve<Connection>(kMaxConnections, shared_, "昵称服务"); }

  std::string Address() const override { return address_; }

 private:
  Shared shared_;
  std::string address_;
  net::Listener listener_;  // last: its connections use the rest
};

}  // namespace

Result<std::unique_ptr<NicknameService>> StartNicknameService(
    std::uint16_t port, NameSource& source, std::function<void(const std::string&)> log,
    std::chrono::milliseconds deadline) {
  auto service = std::make_unique<Service>(source, std::move(log), deadline);
  if (Status listening = service->Listen(port); !listening.ok()) return listening;
  service->Run();
  return std::unique_ptr<NicknameService>(std::move(service));
}

}  // namespace robothost::nickname
