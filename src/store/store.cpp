// The profile store: in-memory copies checked against the disk, and the commit of a unit's
// writes to a file by one replacement.
//
// The file is divided as follows:
//   - file versions: when a stamp can be trusted (Settled) and CurrentFileVersion;
//   - the cache: CachedFile, finding, making and forgetting a copy;
//   - freshness: Load reads a file, Verify and Trust decide whether a copy still matches its
//     file, Refresh does whichever is due, ReadInThisUnit looks once per unit of work;
//   - writes: Apply edits a copy, Commit replaces the file (the one place a write becomes
//     durable, through platform::profile::FileReplacement), CommitPendingWrites runs a unit's
//     waiting writes before a read of the same file;
//   - the public face: Read, ForEachSection, Write, the units of work and ForgetEverything.
#include "store/store.h"

#include <algorithm>
#include <optional>

#include "store/format.h"
#include "store/profile_store.h"
#include "store/section_index.h"

namespace store {

using platform::profile::FileClockNow;
using platform::profile::FileFacts;
using platform::profile::FileReplacement;
using platform::profile::FileStamp;
using platform::profile::FileState;
using platform::profile::ReadWholeFile;
using platform::profile::Replaced;
using platform::profile::StatFile;

namespace {

// The few files the module uses stay in memory, least recently used out first.
constexpr std::size_t kCachedFiles = 8;

// Whether a copy of a file taken at `taken_at` (the clock just before the file was read, or just
// after the store renamed it into place) can be trusted for as long as the file's stamp stays
// the same. A later change can still carry the same timestamps when it falls within the
// timestamp tick of the last change before it (git's "racy" index entries): the file system
// stamps files from a coarse clock (a scheduler tick, or whole seconds on file systems without
// finer times). So the copy is settled only when the file's last change lies more than one such
// tick before the copy was taken; until then a copy is checked against the file once per unit
// of work. Whole-second stamps get a margin of three seconds, for FAT's two-second stamps;
// finer ones 50 ms, for a tick of up to 16 ms (Windows' clock interrupt, exFAT's 10 ms, the
// kernel's coarse clock), with room to spare.
bool Settled(const FileStamp& stamp, std::int64_t taken_at) {
  constexpr std::int64_t kSecond = 1000000000;
  const bool whole_seconds = stamp.modified_ns % kSecond == 0 && stamp.changed_ns % kSecond == 0;
  const std::int64_t margin = whole_seconds ? 3 * kSecond : 50000000;
  return std::max(stamp.modified_ns, stamp.changed_ns) < taken_at - margin;
}

}  // namespace

ProfileFileVersion CurrentFileVersion(std::string_view path) {
  ProfileFileVersion version;
  FileStamp stamp;
  const std::int64_t taken_at = FileClockNow();
  if (StatFile(std::string(path), stamp) != FileState::kPresent) {
    version.settled = true;  // an absent file stays absent until it appears, which shows
    return version;
  }
  version.present = true;
  version.stamp = stamp;
  version.settled = Settled(stamp, taken_at);
  return version;
}

// One profile file as the store last saw it: its bytes, their section index, and what the file
// they were read from or written to was like.
struct Store::CachedFile {
  std::string path;
  std::string content;
  SectionIndex index;
  FileFacts facts;
  bool settled = false;
  std::uint64_t checked_in = 0;  // the generation in which the copy last matched the file
  // The path under which the change watch vouches for a copy the store wrote; empty when the
  // copy is not watched.
  std::string watched_as;
  std::uint64_t last_use = 0;
};

Store::Store() = default;
Store::~Store() = default;

// --- Copies ---------------------------------------------------------------------------------

Store::CachedFile* Store::FindCached(const std::string& path) {
  for (const auto& file : cache_) {
    if (file->path == path) {
      file->last_use = ++use_counter_;
      return file.get();
    }
  }
  return nullptr;
}

// The entry for `path`, the one it had (its buffer is reused) or a new one in place of the
// least recently used.
Store::CachedFile& Store::CacheEntry(const std::string& path) {
  CachedFile* file = FindCached(path);
  if (file == nullptr) {
    if (cache_.size() >= kCachedFiles) {
      cache_.erase(std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
        return a->last_use < b->last_use;
      }));
    }
    file = cache_.emplace_back(std::make_unique<CachedFile>()).get();
    file->path = path;
    file->last_use = ++use_counter_;
  }
  file->content.clear();
  file->index.Build(file->content);
  file->facts = {};
  file->settled = false;
  file->checked_in = 0;
  file->watched_as.clear();
  return *file;
}

void Store::Forget(const std::string& path) {
  std::erase_if(cache_, [&path](const auto& file) { return file->path == path; });
}

// Reads the file at `path` afresh into the cache.
Store::Freshness Store::Load(const std::string& path, CachedFile*& file) {
  file = nullptr;
  const std::int64_t taken_at = FileClockNow();
  CachedFile& fresh = CacheEntry(path);
  FileFacts facts;
  const FileState state = ReadWholeFile(path, fresh.content, facts);
  if (state != FileState::kPresent) {
    Forget(path);
    return state == FileState::kMissing ? Freshness::kMissing : Freshness::kUnreadable;
  }
  fresh.index.Build(fresh.content);
  fresh.facts = facts;
  fresh.settled = Settled(facts.stamp, taken_at);
  fresh.checked_in = generation_;
  file = &fresh;
  return Freshness::kReady;
}

Store::Freshness Store::Trust(CachedFile& file, std::int64_t taken_at) {
  file.settled = Settled(file.facts.stamp, taken_at);
  if (file.settled) file.watched_as.clear();
  file.checked_in = generation_;
  return Freshness::kReady;
}

// Checks a copy whose stamp has not moved but is too recent to trust (see Settled): through the
// change watch when the store wrote the file itself, else by reading the file and comparing.
// Takes what was read when it differs.
Store::Freshness Store::Verify(CachedFile*& file) {
  const std::int64_t taken_at = FileClockNow();
  if (!file->watched_as.empty()) {
    if (watch_.UnchangedSinceOwnReplacement(file->watched_as)) return Trust(*file, taken_at);
    file->watched_as.clear();
  }
  FileFacts facts;
  const FileState state = ReadWholeFile(file->path, scratch_, facts);
  if (state != FileState::kPresent) {
    const std::string path = file->path;
    Forget(path);
    file = nullptr;
    return state == FileState::kMissing ? Freshness::kMissing : Freshness::kUnreadable;
  }
  if (facts.stamp == file->facts.stamp && scratch_ == file->content) return Trust(*file, taken_at);
  file->content.swap(scratch_);
  file->index.Build(file->content);
  file->facts = facts;
  return Trust(*file, taken_at);
}

// Brings the copy of `path` up to date with the file: one stat when nothing changed since a
// settled copy was taken or since the copy was checked in this unit of work, a check of the
// copy when it is too recent to trust, a fresh read otherwise. `file` is the copy when the
// result is kReady.
Store::Freshness Store::Refresh(const std::string& path, CachedFile*& file) {
  file = nullptr;
  FileStamp stamp;
  switch (StatFile(path, stamp)) {
    case FileState::kPresent:
      break;
    case FileState::kMissing:
      Forget(path);
      return Freshness::kMissing;
    case FileState::kUnreadable:
      Forget(path);
      return Freshness::kUnreadable;
  }
  CachedFile* cached = FindCached(path);
  if (cached == nullptr || !(cached->facts.stamp == stamp)) return Load(path, file);
  file = cached;
  if (cached->settled || cached->checked_in == generation_) return Freshness::kReady;
  return Verify(file);
}

// Within a unit of work a file is looked at once, at the command's first read of it: the
// command sees the file as it was then, with its own writes, and a change another program
// makes while the command runs shows from the next command on, as if it had come a moment
// later. One stat per file and command instead of one per read; a commit always looks again.
Store::CachedFile* Store::ReadInThisUnit(const std::string& path) {
  if (unit_depth_ == 0) return nullptr;
  CachedFile* file = FindCached(path);
  return file != nullptr && file->checked_in == generation_ ? file : nullptr;
}

// --- Writing --------------------------------------------------------------------------------

// Applies one write to the copy; false when the file holds that value already.
bool Store::Apply(CachedFile& file, const PendingWrite& write) {
  const WriteRequest request{write.section, write.key, write.value};
  const std::optional<Edit> edit =
      PlanWrite(file.content, file.index.Find(file.content, request.section), request);
  if (!edit) return false;
  const SectionIndex::PendingEdit pending = file.index.Prepare(file.content, *edit);
  file.content.replace(edit->offset, edit->erase, edit->insert);
  file.index.Apply(file.content, pending);
  return true;
}

// Makes the writes of `pending` durable together: under the writers' lock, applies them in
// order to the file as it is now and replaces the file once. When that fails the file keeps
// every old byte and so does the store's view of it.
bool Store::Commit(const PendingFile& pending) {
  FileReplacement replacement(pending.path);
  if (!replacement.possible()) return false;
  CachedFile* file = nullptr;
  const Freshness freshness = Refresh(pending.path, file);
  // A file that exists but cannot be read is left alone rather than replaced by a few lines.
  if (freshness == Freshness::kUnreadable) return false;
  const bool existed = freshness == Freshness::kReady;
  if (!existed) file = &CacheEntry(pending.path);
  bool edited = false;
  for (const PendingWrite& write : pending.writes) edited = Apply(*file, write) || edited;
  if (!edited) {
    if (!existed) Forget(pending.path);
    return true;
  }
  const bool watched = watch_.ExpectOwnReplacement(replacement.target());
  FileFacts facts;
  const Replaced replaced =
      replacement.Replace(file->content, existed ? &file->facts : nullptr, facts);
  if (replaced == Replaced::kNot) {
    if (watched) watch_.CancelOwnReplacement(replacement.target());
    Forget(pending.path);  // the copy holds edits the file does not
    return false;
  }
  file->facts = facts;
  file->watched_as = watched ? replacement.target() : std::string();
  Trust(*file, FileClockNow());
  return replaced == Replaced::kDurably;
}

// Commits the writes of the current unit that wait for `path`, if any.
bool Store::CommitPendingWrites(const std::string& path) {
  const auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&path](const PendingFile& file) { return file.path == path; });
  if (found == pending_.end()) return true;
  const PendingFile pending = std::move(*found);
  pending_.erase(found);
  return Commit(pending);
}

// --- Operations -----------------------------------------------------------------------------

std::string Store::Read(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view fallback) {
  if (unit_depth_ == 0) {
    ++generation_;
  } else {
    static_cast<void>(CommitPendingWrites(path));
  }
  CachedFile* file = ReadInThisUnit(path);
  if (file == nullptr && Refresh(path, file) != Freshness::kReady) return std::string(fallback);
  const std::optional<SectionSpan> span = file->index.Find(file->content, section);
  if (!span) return std::string(fallback);
  const std::optional<EntryLine> entry = FindEntry(file->content, *span, key);
  if (!entry) return std::string(fallback);
  return std::string(entry->parsed.value);
}

bool Store::ForEachSection(const std::string& path, const SectionVisitor& visit) {
  if (unit_depth_ == 0) {
    ++generation_;
  } else {
    static_cast<void>(CommitPendingWrites(path));
  }
  CachedFile* file = ReadInThisUnit(path);
  if (file == nullptr && Refresh(path, file) != Freshness::kReady) return false;
  const std::string_view text = file->content;
  file->index.ForEachReachable(text, [&](std::string_view name, const SectionSpan& span) {
    visit(ProfileSection(name, text, span.body_begin, span.body_end));
  });
  return true;
}

bool Store::Write(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) {
  const std::optional<WriteRequest> request = PrepareWrite(section, key, value);
  if (path.empty() || !request) return false;
  PendingWrite write{std::string(request->section), std::string(request->key),
                     std::string(request->value)};
  if (unit_depth_ == 0) {
    ++generation_;
    return Commit(PendingFile{path, {std::move(write)}});
  }
  auto found = std::find_if(pending_.begin(), pending_.end(),
                            [&path](const PendingFile& file) { return file.path == path; });
  if (found == pending_.end()) found = pending_.insert(pending_.end(), PendingFile{path, {}});
  found->writes.push_back(std::move(write));
  return true;
}

void Store::BeginUnit() {
  if (unit_depth_++ == 0) ++generation_;
}

bool Store::EndUnit() {
  if (unit_depth_ == 0 || --unit_depth_ > 0) return true;
  bool durable = true;
  for (const PendingFile& pending : pending_) durable = Commit(pending) && durable;
  pending_.clear();
  return durable;
}

void Store::ForgetEverything() {
  cache_.clear();
  pending_.clear();
  unit_depth_ = 0;
  std::string().swap(scratch_);
  watch_.Reset();
}

}  // namespace store
