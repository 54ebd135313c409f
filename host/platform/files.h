// The files facility: the program's directory, paths, and whole-file reads and writes. Paths are
// UTF-8; the Windows implementation converts them to the system's wide paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Appends `content` to the existing file at `path`. False when that fails.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view content);

}  // namespace robothost::platform
