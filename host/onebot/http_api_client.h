// An implementation's HTTP API: each call is one POST on a connection of its own, started on
// the network thread and finished by its answer or its deadline.
#pragma once

#include <string>

#include "host/onebot/api_channel.h"
#include "host/onebot/net_common.h"
#include "host/onebot/url.h"

namespace robothost::onebot {

class HttpApiChannel : public ApiChannel, public std::enable_shared_from_this<HttpApiChannel> {
 public:
  // The API at `url` (http://host:port, a path prefixing the actions).
  HttpApiChannel(asio::io_context& io, const Config& config, const Url& url);

  void Call(const std::string& action, nlohmann::json params, ApiCallback done) override;
  void Post(std::function<void()> task) override { asio::post(io_, std::move(task)); }
  // Separate requests may overtake each other.
  bool KeepsOrder() const override { return false; }

 private:
  asio::io_context& io_;
  const Config& config_;
  Url url_;  // the API's address; its target, less a trailing slash, prefixes actions
  std::string base_path_;
};

}  // namespace robothost::onebot
