// Change notification for the profile store on Linux: one inotify watch per directory of files
// the store writes, added once and kept, and the notifications read only when a copy relies on
// them.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_watch.h"
#include "platform/posix/profile_io.h"

namespace platform::profile {

long RealFileSystemType(const char* path) {
  struct statfs status {};
  return ::statfs(path, &status) == 0 ? static_cast<long>(status.f_type) : -1;
}
int RealWatchInit(int flags) { return ::inotify_init1(flags); }
int RealWatchAdd(int watch_fd, const char* path, unsigned mask) {
  return ::inotify_add_watch(watch_fd, path, mask);
}

namespace {

const SystemCalls& Sys() { return CurrentSystemCalls(); }

// Every change of an entry of the directory, and the end of the directory itself.
constexpr unsigned kWatchedEvents = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr unsigned kDirectoryGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// A read that leaves at least this much of the buffer free has emptied the queue: the next
// event, had there been one, would have fit.
constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

// Own replacements whose notifications may wait unread before the queue is read anyway, so it
// stays short when no copy needs it read for a while.
constexpr int kMostUnreadReplacements = 64;

// Local file systems whose every change inotify reports: ext2/3/4, XFS, Btrfs, tmpfs, F2FS.
// Network file systems change without this kernel knowing.
bool WatchableFileSystem(const std::string& directory) {
  switch (Sys().file_system_type(directory.c_str())) {
    case 0xEF53:
    case 0x58465342:
    case 0x9123683E:
    case 0x01021994:
    case static_cast<long>(0xF2F52010):
      return true;
    default:
      return false;
  }
}

struct SplitPath {
  std::string directory;
  std::string name;
};

SplitPath Split(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

struct ChangeWatch::State {
  struct Directory {
    std::string path;
    int watch = -1;  // -1: not watchable, or adding the watch failed
  };
  struct File {
    int watch = -1;  // its directory's
    std::string name;
    int own_moves = 0;     // renames of the store's own still to be reported
    bool changed = false;  // anything else was reported, or reports were lost
  };

  int fd = -1;
  pid_t owner = 0;  // the process that made fd
  bool failed = false;
  std::vector<Directory> directories;
  std::vector<File> files;
  int unread_replacements = 0;

  // A child process made by fork shares the parent's notification queue, and either could read
  // the other's notifications: the child lets go of it and starts afresh.
  void LeaveInherited() {
    if (fd < 0 || owner == ::getpid()) return;
    Sys().close(fd);
    Forget();
  }

  void Forget() {
    fd = -1;
    directories.clear();
    files.clear();
    unread_replacements = 0;
  }

  Directory& DirectoryFor(const std::string& path) {
    for (Directory& directory : directories) {
      if (directory.path == path) return directory;
    }
    Directory& added = directories.emplace_back();
    added.path = path;
    // Added once: a directory that cannot be watched is not tried again.
    if (WatchableFileSystem(path)) added.watch = Sys().watch_add(fd, path.c_str(), kWatchedEvents);
    return added;
  }

  File* FindFile(int watch, std::string_view name) {
    for (File& file : files) {
      if (file.watch == watch && file.name == name) return &file;
    }
    return nullptr;
  }

  File* FindFile(const std::string& path) {
    const SplitPath parts = Split(path);
    for (const Directory& directory : directories) {
      if (directory.path == parts.directory) return FindFile(directory.watch, parts.name);
    }
    return nullptr;
  }

  void MarkAllChanged(int watch) {
    for (File& file : files) {
      if (watch < 0 || file.watch == watch) {
        file.changed = true;
        file.own_moves = 0;
      }
    }
  }

  void Note(const inotify_event& event, std::string_view name) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      MarkAllChanged(-1);
      return;
    }
    if ((event.mask & kDirectoryGone) != 0) {
      MarkAllChanged(event.wd);
      if ((event.mask & IN_IGNORED) != 0) {
        // The kernel dropped the watch: the next replacement adds a new one.
        std::erase_if(directories, [&](const Directory& d) { return d.watch == event.wd; });
        std::erase_if(files, [&](const File& f) { return f.watch == event.wd; });
      }
      return;
    }
    File* file = FindFile(event.wd, name.substr(0, name.find('\0')));
    if (file == nullptr) return;  // another file of the directory, or the store's temporary one
    if ((event.mask & IN_MOVED_TO) != 0 && file->own_moves > 0) {
      --file->own_moves;
    } else {
      file->changed = true;
    }
  }

  // Reads every pending notification; one read when they fit in the buffer.
  void Drain() {
    alignas(inotify_event) char buffer[16 * kLargestEvent];
    for (;;) {
      const ssize_t got = Sys().watch_read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        MarkAllChanged(-1);  // notifications may be left unread
        break;
      }
      if (got <= 0) break;
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        Note(event, std::string_view(buffer + at + sizeof event, event.len));
        at += sizeof event + event.len;
      }
      if (sizeof buffer - static_cast<std::size_t>(got) >= kLargestEvent) break;
    }
    unread_replacements = 0;
  }
};

ChangeWatch::ChangeWatch() : state_(std::make_unique<State>()) {}

ChangeWatch::~ChangeWatch() { Reset(); }

bool ChangeWatch::ExpectOwnReplacement(const std::string& path) {
  State& state = *state_;
  state.LeaveInherited();
  if (state.fd < 0) {
    if (state.failed) return false;
    state.fd = Sys().watch_init(IN_NONBLOCK | IN_CLOEXEC);
    if (state.fd < 0) {
      state.failed = true;
      return false;
    }
    state.owner = ::getpid();
  }
  const SplitPath parts = Split(path);
  const int watch = state.DirectoryFor(parts.directory).watch;
  if (watch < 0) return false;
  if (state.unread_replacements >= kMostUnreadReplacements) state.Drain();
  State::File* file = state.FindFile(watch, parts.name);
  if (file == nullptr) {
    file = &state.files.emplace_back();
    file->watch = watch;
    file->name = parts.name;
  }
  // Whatever was reported before belongs to the file being replaced; reports still unread
  // count against the new one, which errs on the safe side.
  file->changed = false;
  ++file->own_moves;
  ++state.unread_replacements;
  return true;
}

void ChangeWatch::CancelOwnReplacement(const std::string& path) {
  State& state = *state_;
  state.LeaveInherited();
  if (State::File* file = state.FindFile(path); file != nullptr && file->own_moves > 0) {
    --file->own_moves;
  }
}

bool ChangeWatch::UnchangedSinceOwnReplacement(const std::string& path) {
  State& state = *state_;
  state.LeaveInherited();
  if (state.fd < 0) return false;
  const State::File* file = state.FindFile(path);
  if (file == nullptr || file->changed) return false;
  state.Drain();
  // Draining may have dropped the directory's watch, and the entry with it.
  file = state.FindFile(path);
  return file != nullptr && !file->changed && file->own_moves == 0;
}

void ChangeWatch::Reset() {
  State& state = *state_;
  if (state.fd >= 0 && state.owner == ::getpid()) Sys().close(state.fd);
  state.Forget();
  state.failed = false;
}

}  // namespace platform::profile
