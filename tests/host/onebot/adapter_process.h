// robothost in onebot mode as a child process, run from a fresh copy of a build's run
// directory (program, host API library, plugin, examples): for the adapter's end-to-end tests
// and its load benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "temp_dir.h"

namespace onebot_test {

class AdapterProcess {
 public:
  // Copies the run directory of the build at `build_dir` (as CMake spells it) and writes
  // `config` as onebot.json. `executable_suffix` is ".exe" for Windows builds.
  AdapterProcess(const std::string& build_dir, const std::string& executable_suffix,
                 const nlohmann::json& config);

  const std::filesystem::path& dir() const { return dir_.path(); }
  // Whether the copy found every file it needs (the plugin above all).
  bool complete() const { return complete_; }

  // Starts the process and waits for the line that names the address of `listener`
  // ("reverse_ws", "forward_ws" or "http_post"); returns its port (0 when it did not appear in
  // time).
  std::uint16_t Start(const std::string& listener);

  std::string Log() const;
  // Waits for `text` (UTF-8) in the log.
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // How often `text` occurs in the log.
  std::size_t LogCount(const std::string& text) const;

  // Asks the process to stop as an operator does; its exit code, or -1 (see BackgroundProcess).
  int Stop(test_support::StopRequest request);

  // The running process (a pid on POSIX), for measurements from outside.
  std::intptr_t native() const { return process_.native(); }

 private:
  test_support::TempDir dir_;
  std::string suffix_;
  std::string log_path_;
  bool complete_ = true;
  test_support::BackgroundProcess process_;
};

}  // namespace onebot_test
