// Test support on POSIX: child processes through posix_spawn, the environment through setenv.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/posix/gbk_utf8.h"
#include "temp_dir.h"

// The process's own environment, a null-terminated array of "NAME=value" strings: RunChildProcess
// copies it with changes, while BackgroundProcess::Start hands it to the child as it is.
extern char** environ;

namespace test_support {
namespace {

// The argument vector of posix_spawn: the program, the arguments, a null pointer.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  // The const_cast only fits posix_spawn's char* const[] parameter; the pointers borrow from
  // `program` and `arguments`, which must outlive every use of the vector.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

ChildResult RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const EnvironmentChanges& environment, int timeout_ms) {
  ChildResult result;
  std::vector<std::string> variables;
  // Keeps each inherited variable unless a change names it; the comparison includes the '=', so a
  // change of "PATH" compares "PATH=" with the start of "PATHX=1" and keeps that variable.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      replaced = replaced || variable.compare(0, name.size() + 1, name + "=") == 0;
    }
    if (!replaced) variables.push_back(variable);
  }
  // Changed values go after the kept ones, whether or not the variable existed before.
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);

  std::vector<char*> argv = ArgumentVector(program, arguments);
  std::vector<char*> envp;
  // The pointers point into `variables`, which must not grow or go before posix_spawn returns.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // The child writes into a file rather than a pipe, so the parent can poll waitpid without
  // reading while it waits.
  TempDir scratch;
  const std::string output_path = (scratch.path() / "output").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order of file actions matters: descriptor 1 is opened on the file first and then
  // duplicated onto 2, so both share one file offset and their writes interleave in the file.
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn leaves exit_code at -1 and the output empty.
  if (spawned != 0) return result;

  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  // Polls every 10 ms rather than blocking, so the deadline can be checked; WNOHANG makes waitpid
  // return 0 while the child still runs.
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return result;
    if (std::chrono::steady_clock::now() > give_up) {
      // Past the deadline the child is killed and reaped; exit_code stays -1, but what it wrote so
      // far is still returned.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.output = ReadFile(output_path);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A normal exit gives its status, and an end by signal gives 128 plus the signal's number:
  // SIGKILL (9) gives 137.
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_code = 128 + WTERMSIG(status);
  result.output = ReadFile(output_path);
  return result;
}

BackgroundProcess::~BackgroundProcess() { Kill(); }

bool BackgroundProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& error_path) {
  // One child per object: a second Start while one runs fails and leaves the running one alone.
  if (process_ != 0) return false;
  std::vector<char*> argv = ArgumentVector(program, arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = 0;
  // Unlike RunChildProcess, the child gets this process's environment unchanged.
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  process_ = child;
  return true;
}

int BackgroundProcess::Stop(StopRequest request, int timeout_ms) {
  if (process_ == 0) return -1;
  const auto child = static_cast<pid_t>(process_);
  kill(child, request == StopRequest::kInterrupt ? SIGINT : SIGTERM);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    // Reaping here clears process_, so the destructor's Kill does nothing afterwards; an end by
    // SIGTERM (15) returns 143.
    if (waitpid(child, &status, WNOHANG) == child) {
      process_ = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Kill();
  return -1;
}

void BackgroundProcess::Kill() {
  if (process_ == 0) return;
  const auto child = static_cast<pid_t>(process_);
  // SIGKILL cannot be caught, so the blocking waitpid returns, and it reaps the child.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  process_ = 0;
}

bool StopRequestsCanBeDelivered() { return true; }

std::string CurrentProgramPath() {
  char path[PATH_MAX];
  // One byte is left spare, and the text is built from the returned length because readlink adds
  // no terminator; a failure gives the empty text.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length <= 0 ? std::string() : std::string(path, static_cast<std::size_t>(length));
}

// Build paths are already native here.
std::string NativeBuildPath(std::string_view cmake_path) { return std::string(cmake_path); }

std::string LibrarySearchVariable() { return "LD_LIBRARY_PATH"; }

char PathListSeparator() { return ':'; }

std::string EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  // An empty value unsets the variable, so a variable cannot be set to the empty text through this
  // function.
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

void ReportErrorBoxesOnStandardError() {}

std::string FatalReportText(std::string_view gbk_text) {
  // A GBK character of one or two bytes becomes at most three UTF-8 bytes, so three bytes per
  // input byte (plus one) are enough; the text is then cut to the length GbkToUtf8 returns.
  std::string shown(gbk_text.size() * 3 + 1, '\0');
  shown.resize(platform::GbkToUtf8(gbk_text, shown.data(), shown.size()));
  return shown;
}

}  // namespace test_support
