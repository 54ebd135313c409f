// Files on POSIX: UTF-8 paths are the system's own, so they go to it unchanged.
#include "host/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "host/platform/posix/write_all.h"

namespace robothost::platform {
namespace {

// Writes `content` to the newly opened `fd` and closes it; false when either fails.
bool WriteAndClose(int fd, std::string_view content) {
  const bool written = WriteAll(fd, content);
  return close(fd) == 0 && written;
}

// O_EXCL: an existing file, even one made a moment ago by someone else, is never replaced.
bool CreateNewFileWithMode(const std::string& path, std::string_view content, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  return fd >= 0 && WriteAndClose(fd, content);
}

}  // namespace

std::optional<std::string> NarrowSystemPath(const std::string& path) { return path; }

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string full(path, static_cast<std::size_t>(length));
  const std::string::size_type slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 || IsDirectory(path);
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  content.clear();
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, count);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool CreateNewFile(const std::string& path, std::string_view content) {
  return CreateNewFileWithMode(path, content, 0666);
}

bool CreateNewPrivateFile(const std::string& path, std::string_view content) {
  // The mode is set as the file is made, so its secrets are never readable by others.
  return CreateNewFileWithMode(path, content, 0600);
}

bool AppendToFile(const std::string& path, std::string_view content) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  return fd >= 0 && WriteAndClose(fd, content);
}

}  // namespace robothost::platform
