// The console's sockets: accept, read a request's header block, let ConsoleApp screen it, read
// the body when it may be read, write the answer. Only bytes move here.

#include "host/console/console_server.h"

// Boost 1.74's Asio uses std::exchange without including <utility> itself, so <utility> comes
// first (kept there against the include sorting).
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>

#include "host/console/app.h"
#include "host/console/records.h"
#include "host/net/serving.h"
#include "host/platform/files.h"

namespace robothost::console {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Cap on the request line plus header fields; a longer block fails the header read with
// header_limit and is answered 431.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
constexpr std::size_t kMaxConnections = 64;
constexpr auto kIdleDeadline = std::chrono::seconds(30);
// After a refusal, what the client still sends is read and dropped for this long before the
// connection closes, so the client reads the answer instead of a reset.
constexpr auto kDrainTime = std::chrono::seconds(2);

// Beast's string_view and std::string_view are separate types, so this rebuilds one from the
// other's pointer and size.
std::string_view Sv(beast::string_view text) { return {text.data(), text.size()}; }

// State every Connection of one server refers to: the app that screens and answers requests, the
// log sink, and a count of Connection objects that currently exist.
struct Shared {
  ConsoleApp app;
  std::function<void(const std::string&)> log;
  std::size_t open = 0;
};

// One accepted socket, living as long as some pending handler holds a shared_ptr to it; it must
// already be owned by a shared_ptr when Start runs, because every handler captures
// shared_from_this().
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The count rises here and falls in the destructor, so it tracks live objects, not open sockets.
  Connection(tcp::socket socket, Shared& shared) : stream_(std::move(socket)), shared_(shared) {
    ++shared_.open;
  }
  ~Connection() { --shared_.open; }

  void Start() { ReadHeader(); }

 private:
  // Each request gets a fresh parser, which resets the state left by the previous request on a
  // kept-alive connection.
  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // A declared length is judged by ConsoleApp::Screen, after the session and the route; the
    // limit applies once the body is read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // The deadline covers the whole header read; when it passes, the read fails and OnHeader
    // closes the socket.
    stream_.expires_after(kIdleDeadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->OnHeader(error);
                            });
  }

  void OnHeader(beast::error_code error) {
    // An oversized header is answered, and the connection is not kept, since the rest of that
    // request was never read.
    if (error == http::error::header_limit) {
      return Finish(ErrorAnswer(431, "请求头太大"), false);
    }
    if (error) return Close();
    const auto& request = parser_->get();
    head_ = RequestHead{};
    head_.method = std::string(Sv(request.method_string()));
    head_.target = std::string(Sv(request.target()));
    // For Host and Content-Type the last field wins; Cookie fields are joined with "; " into one
    // string; X-CSRF-Token is matched case-insensitively, and its last field wins.
    for (const auto& field : request) {
      const std::string_view value = Sv(field.value());
      switch (field.name()) {
        case http::field::host:
          head_.host = std::string(value);
          break;
        case http::field::cookie:
          if (!head_.cookie.empty()) head_.cookie += "; ";
          head_.cookie += value;
          break;
        case http::field::content_type:
          head_.content_type = std::string(value);
          break;
        default:
          if (beast::iequals(field.name_string(), "X-CSRF-Token")) head_.csrf = std::string(value);
      }
    }
    // Without a Content-Length, head_.content_length keeps the value from the fresh RequestHead.
    if (const auto length = parser_->content_length()) head_.content_length = *length;
    beast::error_code ignored;
    // remote_endpoint can fail, for example once the peer is gone; the address is then left empty
    // instead of failing the request.
    const auto remote = stream_.socket().remote_endpoint(ignored);
    head_.client_address = ignored ? std::string() : remote.address().to_string();
    keep_alive_ = request.keep_alive();

    if (std::optional<Answer> answer = shared_.app.Screen(head_)) {
      // Refused unread: a body that may follow is not read, so the connection ends.
      const bool body_follows = !parser_->is_done();
      return Finish(std::move(*answer), keep_alive_ && !body_follows);
    }
    // is_done after the header means there is no body, so the body read is skipped.
    if (parser_->is_done()) return RespondWithBody();
    // Now that the request passed screening, the real body limit replaces the unlimited one set in
    // ReadHeader.
    parser_->body_limit(kMaxBodyBytes);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code read_error, std::size_t) {
                       self->OnBody(read_error);
                     });
  }

  void OnBody(beast::error_code error) {
    // Part of the body is still unread, so this answer also ends the connection.
    if (error == http::error::body_limit) {
      return Finish(ErrorAnswer(413, "请求太大（最多 64 KiB）"), false);
    }
    if (error) return Close();
    RespondWithBody();
  }

  void RespondWithBody() {
    const std::string& body = parser_->get().body();
    Finish(shared_.app.Respond(head_, body), keep_alive_);
  }

  // Security headers are set first; the answer's own headers are then inserted, which allows
  // repeated names; the answer's content type, when not empty, replaces any earlier one.
  void Finish(Answer answer, bool keep_alive) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(answer.status);
    for (const auto& [name, value] : kSecurityHeaders)
      response->set(std::string(name), std::string(value));
    for (const auto& [name, value] : answer.headers) response->insert(name, value);
    if (!answer.content_type.empty()) response->set(http::field::content_type, answer.content_type);
    // The length is taken before the body is moved, so with omit_body the Content-Length still
    // gives the full body size while no body bytes are sent.
    const std::size_t length = answer.body.size();
    if (!answer.omit_body) response->body() = std::move(answer.body);
    // A 204 answer carries no Content-Length at all.
    if (answer.status != 204) response->content_length(length);
    response->keep_alive(keep_alive);
    stream_.expires_after(kIdleDeadline);
    // The response lives on the heap and is captured by the handler, so it outlives the
    // asynchronous write.
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response, keep_alive](beast::error_code error, std::size_t) {
          if (error) return self->Close();
          // A kept-alive connection goes back to reading the next header; otherwise it drains
          // before closing.
          if (keep_alive) return self->ReadHeader();
          self->Drain();
        });
  }

  // Shuts down sending, then reads and drops what still arrives for a short while.
  void Drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // The shorter deadline ends the drain: when it passes, the pending read fails and DrainMore
    // closes the socket.
    stream_.expires_after(kDrainTime);
    DrainMore();
  }

  void DrainMore() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              // End of stream, a timeout or any other error ends the loop; each
                              // successful read is dropped and another read is started.
                              if (error) return self->Close();
                              self->DrainMore();
                            });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  beast::flat_buffer buffer_{16 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  RequestHead head_;
  bool keep_alive_ = false;
  std::array<char, 4096> drain_{};
};

// Owns the shared state and the listener; listener_ is declared last, so it is destroyed first and
// no connection outlives the state it uses.
class Server final : public ConsoleServer {
 public:
  Server(ConsoleApp::Options options, RunStatus& status,
         std::function<void(const std::string&)> log)
      : shared_{ConsoleApp(std::move(options), status), std::move(log)} {}

  ~Server() override { listener_.Stop(); }

  bool Listen(const ConsoleSettings& settings, std::string& error) {
    beast::error_code code;
    const auto address = asio::ip::make_address(settings.host, code);
    // A host that is not a valid address skips Listen; bound stays 0, and the parse error's
    // message goes into the error text.
    const std::uint16_t bound =
        code ? 0 : listener_.Listen(tcp::endpoint(address, settings.port), true, code);
    if (bound == 0) {
      error = "网页控制台无法在 " + settings.host + ":" + std::to_string(settings.port) +
              " 上监听：" + code.message();
      return false;
    }
    const std::string host = address.is_v6() ? "[" + settings.host + "]" : settings.host;
    // The URL uses the port that Listen reported, not the port in the settings.
    url_ = "http://" + host + ":" + std::to_string(bound) + "/";
    return true;
  }

  void Run() { listener_.Serve<Connection>(kMaxConnections, shared_, "网页控制台"); }

  std::string Url() const override { return url_; }

 private:
  Shared shared_;
  std::string url_;
  net::Listener listener_;  // last: its connections use the rest
};

}  // namespace

std::unique_ptr<ConsoleServer> StartConsole(const ConsoleSettings& settings, RunStatus& status,
                                            const std::string& run_directory,
                                            std::function<void(const std::string&)> log,
                                            std::string& error) {
  // Settings are checked, and the run directory is converted and set, before any server object
  // exists, so a failure here leaves nothing running.
  if (!CheckConsoleSettings(settings, error)) return nullptr;
  // The profile files are opened by the module's code, which takes the system's narrow paths.
  const std::optional<std::string> narrow = platform::NarrowSystemPath(run_directory);
  if (!narrow) {
    error = "程序所在的目录 " + run_directory +
            " 含有系统代码页无法表示的字符，网页控制台无法打开配置文件";
    return nullptr;
  }
  records::UseRunDirectory(*narrow);
  ConsoleApp::Options options;
  options.password = settings.password;
  // Host checking is switched on only when the console listens on a loopback host.
  options.check_host = IsLoopbackHost(settings.host);
  auto server = std::make_unique<Server>(std::move(options), status, std::move(log));
  if (!server->Listen(settings, error)) return nullptr;
  server->Run();
  return server;
}

}  // namespace robothost::console
