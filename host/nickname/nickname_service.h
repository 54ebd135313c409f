// The host's own nickname service: the address config/昵称服务.ini points the plugin's
// @获取[QQ号] at. It listens on 127.0.0.1 only, on a thread of its own, and answers each lookup
// from a NameSource in the format the plugin reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/base/status.h"
#include "host/core/name_source.h"

namespace robothost::nickname {

// The port the service takes unless told otherwise.
inline constexpr std::uint16_t kDefaultPort = 8095;

// How long a lookup may take before the service answers without a name: well inside the
// plugin's own bound of 30 seconds for the whole request, so the plugin always reads an answer.
inline constexpr std::chrono::milliseconds kLookupDeadline{8000};

class NicknameService {
 public:
  virtual ~NicknameService() = default;
  // "http://127.0.0.1:8095", with the port the system gave when 0 was asked for.
  virtual std::string Address() const = 0;
};

// Listens on 127.0.0.1:`port` (0: any free port) and answers from `source`, which must outlive
// the service, without a name when the source has not answered within `deadline`. `log` gets
// one Chinese line at a time, from the service's thread. An error with the reason in Chinese
// when the port cannot be had or this build has no service.
Result<std::unique_ptr<NicknameService>> StartNicknameService(
    std::uint16_t port, NameSource& source, std::function<void(const std::string&)> log,
    std::chrono::milliseconds deadline = kLookupDeadline);

}  // namespace robothost::nickname

namespace robothost::nickname {

// What a mode of the host tells the operator: notes and warnings, one Chinese line each.
struct Reporter {
  std::function<void(const std::string&)> note;
  std::function<void(const std::string&)> warn;
};

// Starts the service for the host running from `run_directory` on `port` (nothing: none), and
// points config/昵称服务.ini at it when that file does not exist. Reports where the plugin's
// lookup goes: to the service, or to another address the operator's file names, and why the
// service could not start. Null when there is no service.
std::unique_ptr<NicknameService> StartForRunDirectory(std::optional<std::uint16_t> port,
                                                      NameSource& source,
                                                      const std::string& run_directory,
                                                      const Reporter& report);

}  // namespace robothost::nickname
