// Copying a build's run directory and running robothost onebot from it.
#include "adapter_process.h"

#include <fstream>
#include <thread>

#include "host/platform/library.h"

namespace onebot_test {
namespace {

namespace fs = std::filesystem;

std::string U8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

}  // namespace

AdapterProcess::AdapterProcess(const std::string& build_dir, const std::string& executable_suffix,
                               const nlohmann::json& config)
    : suffix_(executable_suffix) {
  const fs::path build = test_support::NativeBuildPath(build_dir);
  const std::string library_suffix(robothost::platform::PluginLibrarySuffix());
  std::error_code error;
  for (const std::string& name : {"robothost" + suffix_, "cqapi" + library_suffix}) {
    fs::copy_file(build / name, dir_.path() / name, error);
    complete_ = complete_ && !error;
  }
  // The plugin goes where robothost looks for it, under its Unicode name. The build wrote that
  // name as UTF-8 bytes, which the C runtime's narrow path names on Linux and under Wine alike
  // (Wine reads Linux file names in the locale's code page, and so does the runtime).
  const std::string plugin = test_support::ReadFile(test_support::NativeBuildPath(
      build_dir + "/" + U8(u8"Quessa宠物系统2.0.cqp") + library_suffix));
  complete_ = complete_ && !plugin.empty();
  std::ofstream(dir_.path() / (fs::path(u8"Quessa宠物系统2.0.cqp") += library_suffix),
                std::ios::binary)
      << plugin;
  fs::copy(build / "examples", dir_.path() / "examples", fs::copy_options::recursive, error);
  complete_ = complete_ && !error;
  fs::create_directories(dir_.path() / "config");
  test_support::WriteFile((dir_.path() / "onebot.json").string(), config.dump(2));
}

std::uint16_t AdapterProcess::Start(const std::string& listener) {
  const std::string program = (dir_.path() / ("robothost" + suffix_)).string();
  const std::string config = (dir_.path() / "onebot.json").string();
  log_path_ = (dir_.path() / "stderr.log").string();
  // Any free port for the nickname service: adapters of several tests run side by side.
  if (!process_.Start(program, {"onebot", "--config", config, "--nickname-port", "0"}, log_path_)) {
    return 0;
  }
  const std::string marker =
      listener + ": " + (listener == "http_post" ? "http" : "ws") + "://127.0.0.1:";
  for (int i = 0; i < 500; ++i) {
    const std::string log = Log();
    if (const std::size_t at = log.find(marker); at != std::string::npos) {
      return static_cast<std::uint16_t>(std::stoi(log.substr(at + marker.size())));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

std::string AdapterProcess::Log() const { return test_support::ReadFile(log_path_); }

bool AdapterProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::size_t AdapterProcess::LogCount(const std::string& text) const {
  const std::string log = Log();
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

int AdapterProcess::Stop(test_support::StopRequest request) { return process_.Stop(request); }

test_support::ChildResult AdapterProcess::RunToEnd(int timeout_ms) {
  return test_support::RunChildProcess(
      (dir_.path() / ("robothost" + suffix_)).string(),
      {"onebot", "--config", (dir_.path() / "onebot.json").string()}, {}, timeout_ms);
}

}  // namespace onebot_test
