// The profile store: a reader and a crash-safe writer of our own for the Windows INI form, the
// same on every platform over the platform's file operations (platform/profile_files.h). The few
// files the module uses stay in memory, checked against the disk at every use outside a unit of
// work and at the first use of each file within one; the writes of one unit of work (one command)
// to one file become durable together, by one replacement of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_watch.h"
#include "platform/profile_files.h"
#include "store/format.h"
#include "store/profile_section.h"

namespace store {

// Used from one thread: the host calls the module on one thread, and the console's events run
// on it too.
class Store {
 public:
  Store();
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The value of `key` in `section` of the file at `path`, or `fallback` when the file, the
  // section or the key does not exist or the file cannot be read. Within a unit of work the
  // unit's writes to the same file are committed first, so the read sees them when they could
  // be made durable, and the file as it was when they could not; and the file is looked at only
  // by the unit's first read of it.
  std::string Read(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view fallback);

  // Calls `visit` for every section of the file at `path` that a read can reach (the first of
  // each name, in file order). Within a unit of work the unit's writes to the file are
  // committed first, as for a read. False when the file does not exist or cannot be read.
  bool ForEachSection(const std::string& path, const SectionVisitor& visit);

  // Stores `value` under `key` in `section` of the file at `path`. Outside a unit of work the
  // file is replaced at once; returns whether the value is stored durably. Within one the write
  // waits for the next read of the same file or the end of the unit; returns whether it is
  // well formed (false for an empty path, or a name with a line break in it).
  bool Write(const std::string& path, std::string_view section, std::string_view key,
             std::string_view value);

  // Begins a unit of work. Units nest; only the outermost one's end commits.
  void BeginUnit();

  // Ends the unit begun last. When it is the outermost one, commits the writes still waiting,
  // one replacement per file. Returns whether every one of them is durable.
  bool EndUnit();

  // Forgets every copy, every waiting write and every watch: the next use reads the files.
  void ForgetEverything();

 private:
  struct CachedFile;
  struct PendingWrite {
    std::string section;
    std::string key;
    std::string value;
  };
  struct PendingFile {
    std::string path;
    std::vector<PendingWrite> writes;
  };
  enum class Freshness { kReady, kMissing, kUnreadable };

  CachedFile* ReadInThisUnit(const std::string& path);
  Freshness Refresh(const std::string& path, CachedFile*& file);
  Freshness Load(const std::string& path, CachedFile*& file);
  Freshness Verify(CachedFile*& file);
  Freshness Trust(CachedFile& file, std::int64_t taken_at);
  bool Commit(const PendingFile& pending);
  bool CommitPendingWrites(const std::string& path);
  static bool Apply(CachedFile& file, const PendingWrite& write);

  CachedFile* FindCached(const std::string& path);
  CachedFile& CacheEntry(const std::string& path);
  void Forget(const std::string& path);

  std::vector<std::unique_ptr<CachedFile>> cache_;
  std::uint64_t use_counter_ = 0;
  // Numbers each unit of work, and each read or write outside one: a copy checked against its
  // file once in a unit is not checked again in the same unit.
  std::uint64_t generation_ = 0;
  int unit_depth_ = 0;
  std::vector<PendingFile> pending_;
  std::string scratch_;  // a file read back to compare it with a copy
  platform::profile::ChangeWatch watch_;
};

}  // namespace store
