// Files on POSIX: UTF-8 paths are the system's own, so they go to it unchanged.
#include "host/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/platform/posix/write_all.h"

namespace robothost::platform {
namespace {

// Writes `content` to the newly opened `fd` and closes it; false when either fails.
bool WriteAndClose(int fd, std::string_view content) {
  // WriteAll runs first, and close still runs after a failed write, so the descriptor is always
  // closed; the result is true only when both succeed.
  const bool written = WriteAll(fd, content);
  return close(fd) == 0 && written;
}

// O_EXCL: an existing file, even one made a moment ago by someone else, is never replaced.
bool CreateNewFileWithMode(const std::string& path, std::string_view content, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  return fd >= 0 && WriteAndClose(fd, content);
}

}  // namespace

// On POSIX the UTF-8 bytes are the system's path bytes, so no conversion is needed and the result
// is never empty.
std::optional<std::string> NarrowSystemPath(const std::string& path) { return path; }

std::string ExecutablePath() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length; one byte
  // of the buffer is left unused.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

std::string ExecutableDirectory() {
  const std::string full = ExecutablePath();
  // For example, "/opt/rh/bin/robothost" gives "/opt/rh/bin". A path without a slash, including
  // the empty result of a failed readlink, gives an empty string.
  const std::string::size_type slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // JoinPath("data", "a") and JoinPath("data/", "a") both give "data/a"; an empty directory gives
  // "a".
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
  // A directory that already exists makes mkdir fail, but the IsDirectory check still counts that
  // as success. The process umask narrows the 0777 mode.
  return mkdir(path.c_str(), 0777) == 0 || IsDirectory(path);
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // The content is cleared only after the open succeeds, so a failed open leaves the caller's
  // string as it was.
  content.clear();
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, count);
  // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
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
  // There is no O_CREAT, so the file must already exist. O_APPEND puts every write at the current
  // end of the file.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  // fsync runs only after the whole write succeeded; close runs in either case.
  const bool written = WriteAll(fd, content) && fsync(fd) == 0;
  return close(fd) == 0 && written;
}

bool ListFiles(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return false;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    // IsFile uses stat, which follows symbolic links, so a link to a regular file is listed and a
    // link to a directory is not.
    if (name != "." && name != ".." && IsFile(JoinPath(path, name))) names.push_back(name);
  }
  closedir(directory);
  return true;
}

// A file that is already gone also counts as removed.
bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0 || !IsFile(path); }

std::optional<FileVersion> FileVersionOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // For example, tv_sec 2 and tv_nsec 5 give modified_ns 2000000005.
  return FileVersion{
      static_cast<std::int64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Status ProbeWritableDirectory(const std::string& path) {
  // The process id in the name keeps hosts that probe the same directory at once from clashing
  // under O_EXCL.
  const std::string probe = JoinPath(path, ".robothost-probe." + std::to_string(getpid()));
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error(std::strerror(errno));
  // A full disk shows when bytes go out, not when the name is made.
  const bool written = WriteAll(fd, "probe\n") && fsync(fd) == 0;
  // errno is saved before close and unlink, which may overwrite it.
  const int saved = errno;
  close(fd);
  unlink(probe.c_str());
  if (!written) return Status::Error(std::strerror(saved));
  return Status::Ok();
}

std::string WritableDirectoryFix(const std::string& path) {
  const struct passwd* user = getpwuid(geteuid());
  // Without a passwd entry, the numeric user id is used as the name.
  const std::string name = user != nullptr ? user->pw_name : std::to_string(geteuid());
  return "让运行 robothost 的用户 " + name + " 能写入它，例如 chown -R " + name + ": '" + path +
         "'（作为系统服务运行时，单元里还要有 ReadWritePaths=" + path + "）";
}

Result<NameRepair> RepairOtherPlatformName(const std::string& directory, std::string_view utf8_name,
                                           std::string_view gbk_name) {
  // Identical bytes, as with an ASCII name, mean both platforms write the same name.
  if (utf8_name == gbk_name) return NameRepair::kNone;
  const std::string foreign = JoinPath(directory, gbk_name);
  const std::string own = JoinPath(directory, utf8_name);
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link counts even when its target is missing.
  if (lstat(foreign.c_str(), &info) != 0) return NameRepair::kNone;
  if (lstat(own.c_str(), &info) == 0) return NameRepair::kBothExist;
  // Never over a file that appeared meanwhile.
  if (renameat2(AT_FDCWD, foreign.c_str(), AT_FDCWD, own.c_str(), RENAME_NOREPLACE) == 0) {
    return NameRepair::kRenamed;
  }
  // EEXIST: a file took this platform's name between the lstat and the rename.
  if (errno == EEXIST) return NameRepair::kBothExist;
  // A file system without the flag: the name was free a moment ago.
  if (errno == EINVAL && rename(foreign.c_str(), own.c_str()) == 0) return NameRepair::kRenamed;
  // errno here is from the last call that failed.
  return Status::Error(std::strerror(errno));
}

std::string_view OtherPlatformNames() { return "Windows 或 Wine 的 GBK 文件名"; }

}  // namespace robothost::platform
