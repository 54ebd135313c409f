// One HTTP API call: resolve, connect, write, read, each step in the callback of the one before.
#include "host/onebot/http_api_client.h"

#include "host/core/log.h"

namespace robothost::onebot {
namespace {

using nlohmann::json;

// Each asynchronous step captures `shared_from_this()`, so the call stays alive until its last
// callback. Every path ends in exactly one `done_` call: a transport error or timeout goes through
// Fail, and a completed read goes through Finish.
class HttpApiCall : public std::enable_shared_from_this<HttpApiCall> {
 public:
  HttpApiCall(asio::io_context& io, const Url& url, std::string action,
              http::request<http::string_body> request, std::chrono::milliseconds timeout,
              ApiCallback done)
      : resolver_(io),
        stream_(io),
        url_(url),
        action_(std::move(action)),
        request_(std::move(request)),
        timeout_(timeout),
        done_(std::move(done)) {
    // An answer over these limits makes the read fail with a Beast error, which Fail reports.
    parser_.header_limit(kMaxHeaderBytes);
    parser_.body_limit(kMaxMessageBytes);
  }

  void Start() {
    // The deadline covers connecting, writing and reading; the API's address is configured as
    // a number or a local name, which resolve at once.
    stream_.expires_after(timeout_);
    resolver_.async_resolve(
        url_.host, std::to_string(url_.port),
        [self = shared_from_this()](beast::error_code error,
                                    const tcp::resolver::results_type& results) {
          self->OnResolved(error, results);
        });
  }

 private:
  void OnResolved(beast::error_code error, const tcp::resolver::results_type& results) {
    if (error) return Fail(error);
    stream_.async_connect(results, [self = shared_from_this()](beast::error_code connect_error,
                                                               const tcp::endpoint&) {
      if (connect_error) return self->Fail(connect_error);
      self->Write();
    });
  }

  void Write() {
    http::async_write(stream_, request_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return self->Fail(error);
                        // The read starts only after the whole request is written, reusing the
                        // same stream, buffer and parser.
                        http::async_read(self->stream_, self->buffer_, self->parser_,
                                         [self](beast::error_code read_error, std::size_t) {
                                           if (read_error) return self->Fail(read_error);
                                           self->Finish();
                                         });
                      });
  }

  void Finish() {
    beast::error_code ignored;
    // Shutdown errors are ignored because the answer has already been read in full.
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    const http::response<http::string_body>& response = parser_.get();
    if (response.result() != http::status::ok) {
      ApiResult result =
          Unanswered(action_ + " 返回 HTTP " + std::to_string(response.result_int()));
      // Marks that the API did respond, though with a non-200 status; Fail leaves Unanswered's
      // result unchanged. ReadMemberLookup depends on this difference.
      result.answered = true;
      return done_(std::move(result));
    }
    // Parsing without exceptions turns a malformed body into a discarded value instead of throwing
    // out of the callback.
    const json body = json::parse(response.body(), nullptr, false);
    if (body.is_discarded()) {
      ApiResult result = Unanswered(action_ + " 的响应不是有效的 JSON");
      result.answered = true;
      return done_(std::move(result));
    }
    done_(ReadApiResponse(body));
  }

  void Fail(beast::error_code error) {
    done_(Unanswered(action_ + " 请求失败：" +
                     (error == beast::error::timeout ? std::string("超时") : error.message())));
  }

  tcp::resolver resolver_;
  beast::tcp_stream stream_;
  const Url& url_;
  const std::string action_;
  http::request<http::string_body> request_;
  const std::chrono::milliseconds timeout_;
  ApiCallback done_;
  beast::flat_buffer buffer_{kReadBufferBytes};
  http::response_parser<http::string_body> parser_;
};

}  // namespace

HttpApiChannel::HttpApiChannel(asio::io_context& io, const Config& config, const Url& url)
    : io_(io), config_(config), url_(url) {
  // The query is cut off and trailing slashes are stripped. For example, target "/api/?x=1" gives
  // "/api", so action send_msg is posted to "/api/send_msg"; target "/" gives "", so the path is
  // "/send_msg".
  base_path_ = url_.target.substr(0, url_.target.find('?'));
  while (!base_path_.empty() && base_path_.back() == '/') base_path_.pop_back();
}

void HttpApiChannel::Call(const std::string& action, json params, ApiCallback done) {
  // The 11 is HTTP/1.1.
  http::request<http::string_body> request{http::verb::post, base_path_ + "/" + action, 11};
  request.set(http::field::host, url_.Authority());
  request.set(http::field::content_type, "application/json; charset=utf-8");
  if (!config_.access_token.empty()) {
    request.set(http::field::authorization, "Bearer " + config_.access_token);
  }
  request.body() = JsonText(params);
  // One connection per call: asking the server to close matches Finish shutting the socket down
  // after the answer.
  request.keep_alive(false);
  request.prepare_payload();
  // The request is built on the caller's thread; the call object is made and started on the io
  // thread. Capturing `self` requires the channel to be owned by a shared_ptr and keeps it alive
  // until the task runs.
  asio::post(io_, [self = shared_from_this(), action, request = std::move(request),
                   done = std::move(done)]() mutable {
    std::make_shared<HttpApiCall>(self->io_, self->url_, action, std::move(request),
                                  std::chrono::milliseconds(self->config_.api_timeout_ms),
                                  std::move(done))
        ->Start();
  });
}

}  // namespace robothost::onebot
