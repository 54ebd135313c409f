// The console's sockets: accept within the connection caps, read a request's header block in
// time, let ConsoleApp screen it, read the body when it may be read, write the answer. Only
// bytes move here; the choices are ConnectionTable's and ConsoleApp's.

#include "host/webconsole/console_server.h"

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
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "host/webconsole/app.h"
#include "host/webconsole/connections.h"

namespace robothost::webconsole {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = ConnectionTable::Clock;

constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
// Writing an answer: the client must read it within this long.
constexpr auto kWriteDeadline = std::chrono::seconds(30);
// After a refusal, what the client still sends is read and dropped for this long before the
// connection closes, so the client reads the answer instead of a reset.
constexpr auto kDrainTime = std::chrono::seconds(2);
// How often the ended minutes of the refusal log are summed up.
constexpr auto kSummaryPeriod = std::chrono::seconds(5);

std::string_view Sv(beast::string_view text) { return {text.data(), text.size()}; }

class Connection;

struct Shared {
  ConsoleApp app;
  records::RecordsThread& records;
  std::function<void(const std::string&)> log;
  Clock::duration request_timeout;
  ConnectionTable connections;
  // Every open connection by id, to close one the table gives up to make room.
  std::map<ConnectionTable::Id, std::weak_ptr<Connection>> open;
  ConnectionTable::Id last_id = 0;

  // The seconds of the request timeout, for the log.
  std::string TimeoutText() const {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(request_timeout).count();
    return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " 秒"
                                    : std::to_string(milliseconds) + " 毫秒";
  }
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared, ConnectionTable::Id id, std::string address)
      : stream_(std::move(socket)), shared_(shared), id_(id), address_(std::move(address)) {}
  ~Connection() {
    shared_.connections.Release(id_);
    shared_.open.erase(id_);
  }

  void Start() { ReadHeader(); }

  // Ends the connection at once; what it was waiting for completes as aborted.
  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  const std::string& address() const { return address_; }

 private:
  // Waits for the client: a request head (or its body) must arrive whole within the request
  // timeout, counted from now, however the bytes trickle in.
  void Wait() {
    shared_.connections.Waiting(id_, Clock::now());
    stream_.expires_after(shared_.request_timeout);
  }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // A declared length is judged by ConsoleApp::Screen, after the session and the route; the
    // limit applies once the body is read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    Wait();
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->OnHeader(error);
                            });
  }

  void OnHeader(beast::error_code error) {
    if (error == http::error::header_limit) {
      shared_.app.refusals().Note(Refusal::kTooLarge, address_, Clock::now(),
                                  "（431：请求头超过 8 KiB）");
      return Finish(ErrorAnswer(431, "请求头太大"), false);
    }
    if (error == beast::error::timeout) {
      // An idle connection between requests, or one that never sent a byte (a browser's spare
      // connection), just closes; a request left unfinished is a refusal worth a line.
      if (parser_->got_some() || buffer_.size() > 0) {
        shared_.app.refusals().Note(Refusal::kSlowRequest, address_, Clock::now(),
                                    "（" + shared_.TimeoutText() + "内没有发来完整的请求头）");
      }
      return Close();
    }
    if (error) return Close();
    shared_.connections.Busy(id_);
    const auto& request = parser_->get();
    head_ = RequestHead{};
    head_.method = std::string(Sv(request.method_string()));
    head_.target = std::string(Sv(request.target()));
    for (const auto& field : request) {
      const std::string_view value = Sv(field.value());
      switch (field.name()) {
        case http::field::host:
          head_.host = std::string(value);
          break;
        case http::field::origin:
          head_.origin = std::string(value);
          break;
        case http::field::cookie:
          if (!head_.cookie.empty()) head_.cookie += "; ";
          head_.cookie += value;
          break;
        case http::field::content_type:
          head_.content_type = std::string(value);
          break;
        case http::field::if_match:
          head_.if_match = std::string(value);
          break;
        default:
          if (beast::iequals(field.name_string(), "X-CSRF-Token")) head_.csrf = std::string(value);
      }
    }
    if (const auto length = parser_->content_length()) head_.content_length = *length;
    head_.client_address = address_;
    keep_alive_ = request.keep_alive();

    if (std::optional<Answer> answer = shared_.app.Screen(head_)) {
      // Refused unread: a body that may follow is not read, so the connection ends.
      const bool body_follows = !parser_->is_done();
      return Finish(std::move(*answer), keep_alive_ && !body_follows);
    }
    if (parser_->is_done()) return RespondWithBody();
    parser_->body_limit(shared_.app.BodyLimit(head_));
    Wait();
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code read_error, std::size_t) {
                       self->OnBody(read_error);
                     });
  }

  void OnBody(beast::error_code error) {
    if (error == http::error::body_limit) {
      shared_.app.refusals().Note(Refusal::kTooLarge, address_, Clock::now(), kBodyTooLargeDetail);
      return Finish(shared_.app.TooLarge(head_), false);
    }
    if (error == beast::error::timeout) {
      shared_.app.refusals().Note(Refusal::kSlowRequest, address_, Clock::now(),
                                  "（" + shared_.TimeoutText() + "内没有发来完整的正文）");
      return Close();
    }
    if (error) return Close();
    shared_.connections.Busy(id_);
    RespondWithBody();
  }

  // The answer is worked out on the records thread, which makes every store call; this thread
  // waits for it, so the app never runs on two threads at once.
  void RespondWithBody() {
    const std::string& body = parser_->get().body();
    Answer answer = ErrorAnswer(503, "控制台正在停止");
    shared_.records.Run([&](records::UserCache&) { answer = shared_.app.Respond(head_, body); });
    Finish(std::move(answer), keep_alive_);
  }

  void Finish(Answer answer, bool keep_alive) {
    shared_.connections.Busy(id_);
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(answer.status);
    for (const auto& [name, value] : kSecurityHeaders)
      response->set(std::string(name), std::string(value));
    for (const auto& [name, value] : answer.headers) response->insert(name, value);
    if (!answer.content_type.empty()) response->set(http::field::content_type, answer.content_type);
    const std::size_t length = answer.body.size();
    if (!answer.omit_body) response->body() = std::move(answer.body);
    if (answer.status != 204) response->content_length(length);
    response->keep_alive(keep_alive);
    stream_.expires_after(kWriteDeadline);
    http::async_write(
        stream_, *response,
        [self = shared_from_this(), response, keep_alive](beast::error_code error, std::size_t) {
          if (error) return self->Close();
          if (keep_alive) return self->ReadHeader();
          self->Drain();
        });
  }

  // Shuts down sending, then reads and drops what still arrives for a short while. The
  // connection waits for its client meanwhile, so it may be closed to make room.
  void Drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    shared_.connections.Waiting(id_, Clock::now());
    stream_.expires_after(kDrainTime);
    DrainMore();
  }

  void DrainMore() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) return self->Close();
                              self->DrainMore();
                            });
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  const ConnectionTable::Id id_;
  const std::string address_;
  beast::flat_buffer buffer_{16 * 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  RequestHead head_;
  bool keep_alive_ = false;
  std::array<char, 4096> drain_{};
};

class Server final : public ConsoleServer {
 public:
  Server(ConsoleApp::Options options, RunStatus& status, records::RecordsThread& records,
         std::function<void(const std::string&)> log, Clock::duration request_timeout)
      : shared_{ConsoleApp(std::move(options), status, records.users()),
                records,
                std::move(log),
                request_timeout,
                {},
                {}} {}

  ~Server() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Status Listen(const ConsoleSettings& settings) {
    beast::error_code code;
    const auto address = asio::ip::make_address(settings.host, code);
    if (!code) {
      const tcp::endpoint endpoint(address, settings.port);
      acceptor_.open(endpoint.protocol(), code);
      if (!code) acceptor_.set_option(asio::socket_base::reuse_address(true), code);
      if (!code) acceptor_.bind(endpoint, code);
      if (!code) acceptor_.listen(asio::socket_base::max_listen_connections, code);
    }
    if (code) {
      return Status::Error("网页控制台无法在 " + settings.host + ":" +
                           std::to_string(settings.port) + " 上监听：" + code.message());
    }
    const tcp::endpoint bound = acceptor_.local_endpoint(code);
    const std::string host = bound.address().is_v6() ? "[" + settings.host + "]" : settings.host;
    url_ = "http://" + host + ":" + std::to_string(bound.port()) + "/";
    return Status::Ok();
  }

  void Run() {
    Accept();
    Summarise();
    thread_ = std::thread([this] {
      // An exception that leaves a handler ends that connection (its objects are released as it
      // passes) and the console goes on.
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& error) {
          shared_.log(std::string("网页控制台：处理请求时出错，已断开这个连接：") + error.what());
        }
      }
    });
  }

  std::string Url() const override { return url_; }

 private:
  void Accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (!error) Admit(std::move(socket));
      Accept();
    });
  }

  // Gives a new connection its place, closing a waiting one first when a cap is reached; at
  // a cap held only by busy connections the newcomer is closed unanswered.
  void Admit(tcp::socket socket) {
    beast::error_code ignored;
    const auto remote = socket.remote_endpoint(ignored);
    const std::string address = ignored ? std::string() : remote.address().to_string();
    const ConnectionTable::Id id = ++shared_.last_id;
    const auto now = Clock::now();
    const ConnectionTable::Admission admission = shared_.connections.Admit(id, address, now);
    const std::string caps = "（每个地址最多 " + std::to_string(ConnectionTable::kPerAddress) +
                             " 个、共 " + std::to_string(ConnectionTable::kTotal) + " 个）";
    if (admission.evicted) {
      if (const auto found = shared_.open.find(*admission.evicted); found != shared_.open.end()) {
        if (const auto waiting = found->second.lock()) {
          shared_.app.refusals().Note(
              Refusal::kConnectionCap, waiting->address(), now,
              caps + "，为新连接让出位置，关闭的是等得最久、还没发完请求的连接");
          waiting->Close();
        }
      }
    }
    if (!admission.admitted) {
      shared_.app.refusals().Note(Refusal::kConnectionCap, address, now,
                                  caps + "，而且都在处理请求，新连接被直接关闭");
      socket.close(ignored);
      return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), shared_, id, address);
    shared_.open[id] = connection;
    connection->Start();
  }

  void Summarise() {
    summary_timer_.expires_after(kSummaryPeriod);
    summary_timer_.async_wait([this](beast::error_code error) {
      if (error) return;
      shared_.app.refusals().Summarise(Clock::now());
      Summarise();
    });
  }

  // Connections refer to shared_ until the last of them is released, which may be when io_
  // destroys the handlers it still holds: shared_ is declared first so that it goes last.
  Shared shared_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer summary_timer_{io_};
  std::string url_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<ConsoleServer>> StartConsole(const ConsoleSettings& settings,
                                                    RunStatus& status,
                                                    records::RecordsThread& records,
                                                    CommandGate* gate,
                                                    const std::string& run_directory,
                                                    std::function<void(const std::string&)> log) {
  if (Status checked = CheckConsoleSettings(settings); !checked.ok()) return checked;
  ConsoleApp::Options options;
  options.gate = gate;
  options.audit = std::make_shared<records::AuditLog>(records::AuditLogPath(run_directory));
  options.backups_directory = records::BackupsDirectory(run_directory);
  options.password = settings.password;
  options.check_host = IsLoopbackHost(settings.host);
  options.log = [log](std::string_view line) { log(std::string(line)); };
  auto server = std::make_unique<Server>(std::move(options), status, records, std::move(log),
                                         settings.request_timeout);
  if (Status listening = server->Listen(settings); !listening.ok()) return listening;
  server->Run();
  return std::unique_ptr<ConsoleServer>(std::move(server));
}

}  // namespace robothost::webconsole
