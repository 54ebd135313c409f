// Several profile files of one directory read, or changed, at one moment: within one hold of
// the writers' lock that every store's commit takes, in this process and in others, so that no
// command's commit falls between the reads or between the replacements. For the operator's
// console: its backups, restores and edits. These work on the files alone, not on any store's
// copies of them (a store notices the new files at its next look), so any thread may call them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/profile_store.h"

namespace store {

// The files as they are during one hold of the lock, each read at its first use.
class ProfileFilesView {
 public:
  ProfileFilesView();
  ~ProfileFilesView();
  ProfileFilesView(const ProfileFilesView&) = delete;
  ProfileFilesView& operator=(const ProfileFilesView&) = delete;

  // The file's bytes; nothing when it does not exist or cannot be read.
  std::optional<std::string_view> Text(const std::string& path) const;
  // Whether the file exists but cannot be read.
  bool Unreadable(const std::string& path) const;

  // The first section named `name` in the file, as reads find it; nothing when the file or the
  // section does not exist.
  std::optional<ProfileSection> Section(const std::string& path, std::string_view name) const;

  struct File;
  // The file at `path`, read now if it was not yet.
  File& Load(const std::string& path) const;

 private:
  mutable std::vector<std::unique_ptr<File>> files_;
};

// Calls `visit` with the files of the directory of `paths` (all in one directory) while the
// writers' lock is held. False, without a call, when the directory cannot be reached.
[[nodiscard]] bool ReadProfilesTogether(const std::string& any_path,
                                        const std::function<void(const ProfileFilesView&)>& visit);

struct ProfileWrite {
  std::string section;
  std::string key;
  std::string value;
};

// The change of one file: its whole new bytes, or writes (as WriteProfileValue makes them, in
// order) and then the removal of every section of each name in `removed_sections`.
struct ProfileFileChange {
  std::string path;
  std::optional<std::string> content;
  std::vector<ProfileWrite> writes;
  std::vector<std::string> removed_sections;
};

enum class ProfileChangeResult {
  kDone,      // every changed file is replaced
  kDeclined,  // `decide` said no: nothing written
  kFailed,    // nothing written: a file could not be read or replaced (any replaced before it
              // got its old bytes back)
  kTorn,      // a replacement failed and putting back the files replaced before it failed too
};

// Under one hold of the writers' lock of the files' directory (all of `changes` in one
// directory): calls `decide` (when given) with the files as they are, and, unless it says no,
// applies every change and replaces each file that changes, durably, one after the other. A
// file that exists but cannot be read is never replaced. When a replacement fails, the files
// replaced before it are put back (one that did not exist is left empty, which reads as a
// missing one).
ProfileChangeResult ChangeProfilesTogether(
    const std::vector<ProfileFileChange>& changes,
    const std::function<bool(const ProfileFilesView&)>& decide = nullptr);

}  // namespace store
