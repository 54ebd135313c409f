// The file operations the profile store takes from its platform: whole-file reads, the identity
// and version of a file, and the durable replacement of a file under a lock that serialises
// writers. One implementation per platform (posix/profile_files.cpp over POSIX calls,
// win32/profile_files.cpp over the Win32 API), each through its system-call table
// (profile_io.h), where tests inject faults and count calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::profile {

// The identity and version of a file. Any change to a file through the file system moves its
// size, its modification time or its change time; a replacement moves its identity on POSIX and
// its change time on Windows (the rename onto the name stamps it).
struct FileStamp {
  std::uint64_t volume = 0;  // st_dev; 0 on Windows
  std::uint64_t file = 0;    // st_ino; 0 on Windows
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // st_mtim, or the last-write time
  std::int64_t changed_ns = 0;   // st_ctim, or the change time

  bool operator==(const FileStamp&) const = default;
};

// What a read learns about the file besides its bytes.
struct FileFacts {
  FileStamp stamp;
  // What a replacement keeps of the file: the permission bits on POSIX; on Windows the file
  // attributes (read-only, which refuses the replacement, and hidden, system, archive and
  // not-indexed, which the new file takes over).
  std::uint32_t mode = 0;
};

enum class FileState {
  kPresent,
  kMissing,     // no such file, or no such directory
  kUnreadable,  // something that is not a regular file, or a file that cannot be read
};

// The clock the file system stamps files with, in the unit and from the epoch of the stamps.
std::int64_t FileClockNow();

// The stamp of the file at `path`.
FileState StatFile(const std::string& path, FileStamp& stamp);

// Reads the whole file at `path` into `content` (replacing what it held; its capacity is
// reused) and describes the file read in `facts`.
FileState ReadWholeFile(const std::string& path, std::string& content, FileFacts& facts);

enum class Replaced {
  kDurably,     // the new file is in place and will survive a power cut
  kNotDurably,  // in place, but flushing the directory failed: a power cut may undo it
  kNot,         // nothing changed: the old file (or no file) is still there, whole
};

// One replacement of a profile file. Construction takes the lock that serialises the writers
// of the file's directory, across processes; destruction releases it. Between the two the
// caller reads the file as it is, works out its new bytes and calls Replace once.
class FileReplacement {
 public:
  explicit FileReplacement(const std::string& path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the file's directory cannot be reached (it does not exist, say): then Replace
  // cannot succeed and the caller need not read the file. Directories are never created.
  bool possible() const { return possible_; }

  // The file that is replaced: the path given, or on POSIX the target of a symbolic link.
  const std::string& target() const { return target_; }

  // Replaces the file by `content` so that whatever moment the process dies, and whatever
  // fails on the way (a full disk, a read-only directory), the file holds either all of its
  // old bytes or all of its new ones: the bytes go to a temporary file beside it, are flushed
  // to disk, and the temporary file is renamed over the file, which then gets `old`'s
  // permissions when there was one. `new_facts` describe the new file.
  [[nodiscard]] Replaced Replace(std::string_view content, const FileFacts* old,
                                 FileFacts& new_facts);

  // Replaces another file of the same directory the same way, under the lock this object
  // holds, so that several files change within one hold of it. kNot, with nothing changed,
  // when that file (on POSIX, the target of its symbolic link) lies in another directory, which
  // the lock does not cover.
  [[nodiscard]] Replaced ReplaceAnother(const std::string& path, std::string_view content,
                                        const FileFacts* old, FileFacts& new_facts);

 private:
  Replaced ReplaceTarget(const std::string& target, std::string_view content, const FileFacts* old,
                         FileFacts& new_facts);

  std::string target_;     // the file to replace (a symbolic link's target on POSIX)
  std::string directory_;  // its directory
  // What the lock is held on: the directory on POSIX (flushed after the rename, too), the lock
  // file beside the profile files on Windows.
  std::intptr_t lock_handle_ = -1;
  bool locked_ = false;
  bool possible_ = false;
};

}  // namespace platform::profile
