// The operator's web console, served from a thread of its own: it listens, answers through
// ConsoleApp, and stops when the object goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/core/command_gate.h"
#include "host/core/console_settings.h"
#include "host/core/run_status.h"
#include "host/records/records_thread.h"

namespace robothost::webconsole {

class ConsoleServer {
 public:
  virtual ~ConsoleServer() = default;
  // "http://127.0.0.1:8090/", with the port the system gave when the settings asked for 0.
  virtual std::string Url() const = 0;
};

// Listens at the settings' address and serves the console over the profile files that
// `records` (started, and outliving the server) reads; each request's answer is worked out on
// its thread; `gate` (outliving the server, or null) holds the groups' switches. An error with a
// Chinese message when the settings are refused (a non-loopback address without a password) or
// the address cannot be bound. `log` receives one line at a time, from the console's
// thread. Every change made through the console is noted in the audit file of `run_directory`
// (records::AuditLogPath).
Result<std::unique_ptr<ConsoleServer>> StartConsole(const ConsoleSettings& settings,
                                                    RunStatus& status,
                                                    records::RecordsThread& records,
                                                    CommandGate* gate,
                                                    const std::string& run_directory,
                                                    std::function<void(const std::string&)> log);

}  // namespace robothost::webconsole
