// The files facility: the program's directory, paths, and whole-file reads and writes. Paths are
// UTF-8; the Windows implementation converts them to the system's wide paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/status.h"

namespace robothost::platform {

// The directory of the running executable, without a trailing separator; empty if unknown.
std::string ExecutableDirectory();

// `path` as libraries that use the system's narrow file functions take it (the plugin's own code
// does): the same UTF-8 bytes on POSIX, the ANSI code page's bytes on Windows. Nothing when a
// character of the path has no code in the ANSI code page.
std::optional<std::string> NarrowSystemPath(const std::string& path);

// `directory` and `name` joined with the platform's separator; `name` alone when `directory`
// is empty.
std::string JoinPath(std::string_view directory, std::string_view name);

// Whether a regular file / a directory exists at `path`.
bool IsFile(const std::string& path);
bool IsDirectory(const std::string& path);

// Creates the directory `path` (its parent must exist). True when it exists afterwards.
[[nodiscard]] bool MakeDirectory(const std::string& path);

// The whole content of the file at `path`. False when it cannot be read.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& content);

// Creates the file at `path` with `content`; never replaces an existing file. False when the
// file exists already or cannot be written.
[[nodiscard]] bool CreateNewFile(const std::string& path, std::string_view content);

// Like CreateNewFile, for a file that holds secrets: only its owner may read or write it, from
// the moment it exists (mode 600 on POSIX; on Windows an access list of the user who runs us
// and the system alone, not the folder's).
[[nodiscard]] bool CreateNewPrivateFile(const std::string& path, std::string_view content);

// Appends `content` to the existing file at `path` and flushes the file to the disk before it
// returns, so an append that succeeded survives a crash or a power cut. False when that fails.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view content);

// The names of the regular files in the directory `path`, in no particular order. False when
// the directory cannot be read.
[[nodiscard]] bool ListFiles(const std::string& path, std::vector<std::string>& names);

// Removes the file at `path`. False when it is still there afterwards.
[[nodiscard]] bool RemoveFile(const std::string& path);

// The full path of the running executable; empty if unknown.
std::string ExecutablePath();

// The size and last modification of the file at `path`, which change whenever it is written;
// nothing when there is no file.
struct FileVersion {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileVersion&) const = default;
};
std::optional<FileVersion> FileVersionOf(const std::string& path);

// Whether the directory `path` takes new files: a probe file is created there with content,
// flushed and removed again, as the plugin's writes need. An error with the system's reason when
// that fails.
Status ProbeWritableDirectory(const std::string& path);

// The way to make the directory `path` writable for the user the host runs as, as a command or
// steps to follow on this platform (Chinese).
std::string WritableDirectoryFix(const std::string& path);

// What the files of a folder copied from the other platform are called here. Windows (and Wine
// in a Chinese locale) writes the GBK bytes of a name, which a POSIX system keeps as they are;
// Linux writes the UTF-8 bytes, which Windows reads in its ANSI code page.
enum class NameRepair {
  kNone,       // no file under the other platform's name
  kRenamed,    // renamed to this platform's name
  kBothExist,  // the file exists under both names: nothing was touched
};

// Renames the file `utf8_name` (whose GBK bytes are `gbk_name`) in `directory` from the other
// platform's name to this platform's, when only the former exists. A name the other platform
// would write the same (ASCII) has nothing to repair. An error with the system's reason when the
// rename fails.
Result<NameRepair> RepairOtherPlatformName(const std::string& directory, std::string_view utf8_name,
                                           std::string_view gbk_name);

// How the other platform's names are written, for messages: "Windows 或 Wine 的 GBK 文件名" on
// POSIX, "Linux 的 UTF-8 文件名" on Windows.
std::string_view OtherPlatformNames();

}  // namespace robothost::platform
