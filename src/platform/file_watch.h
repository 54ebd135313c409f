// Change notification for the files the profile store writes. Right after the store replaces a
// file, the file's timestamps are too recent to tell a later change apart (see Settled in
// store.cpp), and checking the store's copy by reading the whole file again would cost more
// than the write. Where the system reports every change of a file, the store asks it instead:
// as long as no change but the store's own replacement is reported, nobody has changed the
// file. On Linux this is one inotify watch per directory (posix/file_watch_linux.cpp);
// elsewhere there is none (file_watch_none.cpp) and the store reads the file back.
#pragma once

#include <memory>
#include <string>

namespace platform::profile {

class ChangeWatch {
 public:
  ChangeWatch();
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Called just before the store renames a new file onto `path`: that rename is the store's
  // own and is not a change. Watches the directory of `path` from now on if it is not yet
  // watched. Returns whether changes of `path` are reported; false where they cannot be (no
  // notification on this system or this file system, or no watch could be added).
  bool ExpectOwnReplacement(const std::string& path);

  // The rename announced for `path` did not happen.
  void CancelOwnReplacement(const std::string& path);

  // Whether `path` has certainly not changed since the store's last replacement of it: reads
  // the notifications that are pending. False when anything else touched the file, when
  // notifications may have been lost, or when the file is not watched.
  bool UnchangedSinceOwnReplacement(const std::string& path);

  // Stops watching and forgets every file.
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::profile
