// Reading and changing several profile files within one hold of the writers' lock.
#include "store/together.h"

#include "platform/profile_files.h"
#include "store/format.h"
#include "store/section_index.h"

namespace store {

using platform::profile::FileFacts;
using platform::profile::FileReplacement;
using platform::profile::FileState;
using platform::profile::Replaced;

// One file as this view read it at its first use: its state, its bytes (kept empty unless the file
// is present), the facts taken at that read, which a replacement later checks the file against,
// and a section index that Section builds only when first asked.
struct ProfileFilesView::File {
  std::string path;
  FileState state = FileState::kMissing;
  std::string content;
  FileFacts facts;
  bool indexed = false;
  SectionIndex index;
};

ProfileFilesView::ProfileFilesView() = default;
ProfileFilesView::~ProfileFilesView() = default;

// Entries are matched by the exact path string, so every use of one path within a view sees the
// bytes of a single read. Each entry is held by a unique_ptr, so references handed out stay valid
// as files_ grows.
ProfileFilesView::File& ProfileFilesView::Load(const std::string& path) const {
  for (const auto& file : files_) {
    if (file->path == path) return *file;
  }
  auto file = std::make_unique<File>();
  file->path = path;
  file->state = platform::profile::ReadWholeFile(path, file->content, file->facts);
  // A missing or unreadable file counts as empty bytes, which is what Changed starts from and what
  // a rollback writes back for a file that did not exist.
  if (file->state != FileState::kPresent) file->content.clear();
  return *files_.emplace_back(std::move(file));
}

std::optional<std::string_view> ProfileFilesView::Text(const std::string& path) const {
  const File& file = Load(path);
  if (file.state != FileState::kPresent) return std::nullopt;
  return std::string_view(file.content);
}

bool ProfileFilesView::Unreadable(const std::string& path) const {
  return Load(path).state == FileState::kUnreadable;
}

std::optional<ProfileSection> ProfileFilesView::Section(const std::string& path,
                                                        std::string_view name) const {
  File& file = Load(path);
  if (file.state != FileState::kPresent) return std::nullopt;
  // The bytes never change after the load, so an index built once stays valid for every later
  // lookup in this file.
  if (!file.indexed) {
    file.index.Build(file.content);
    file.indexed = true;
  }
  const std::optional<SectionSpan> span = file.index.Find(file.content, name);
  if (!span) return std::nullopt;
  const std::string_view text = file.content;
  // The section's name is taken from its header line in the file, not from `name`.
  return ProfileSection(ParseLine(text, LineAt(text, span->header)).name, text, span->body_begin,
                        span->body_end);
}

bool ReadProfilesTogether(const std::string& any_path,
                          const std::function<void(const ProfileFilesView&)>& visit) {
  // The view is made after the lock, so every read that `visit` makes happens under the same hold,
  // and the lock is released only on return.
  const FileReplacement lock(any_path);
  if (!lock.possible()) return false;
  const ProfileFilesView view;
  visit(view);
  return true;
}

namespace {

// Applies one edit to `text`, keeping `index` in step.
void ApplyEdit(std::string& text, SectionIndex& index, const Edit& edit) {
  // Prepare must see the text before the edit and Apply the text after it, so this order keeps the
  // index matching the bytes.
  const SectionIndex::PendingEdit pending = index.Prepare(text, edit);
  text.replace(edit.offset, edit.erase, edit.insert);
  index.Apply(text, pending);
}

// The bytes the file has after `change`, from its bytes now.
std::string Changed(std::string text, const ProfileFileChange& change) {
  // Whole new bytes win: writes and removals in the same change are then ignored.
  if (change.content) return *change.content;
  SectionIndex index;
  index.Build(text);
  for (const ProfileWrite& write : change.writes) {
    const std::optional<WriteRequest> request = PrepareWrite(write.section, write.key, write.value);
    // A malformed write is skipped; the writes that follow it still apply.
    if (!request) continue;
    if (const auto edit = PlanWrite(text, index.Find(text, request->section), *request)) {
      ApplyEdit(text, index, *edit);
    }
  }
  for (const std::string& name : change.removed_sections) {
    // A later section of the same name comes into reach once the first is gone: all go.
    while (const auto span = index.Find(text, name)) {
      // Erases from the header to the body's end, so the whole section goes, header included, and
      // nothing is inserted.
      ApplyEdit(text, index, Edit{span->header, span->body_end - span->header, {}});
    }
  }
  return text;
}

}  // namespace

ProfileChangeResult ChangeProfilesTogether(
    const std::vector<ProfileFileChange>& changes,
    const std::function<bool(const ProfileFilesView&)>& decide) {
  // An empty list takes no lock and reads nothing.
  if (changes.empty()) return ProfileChangeResult::kDone;
  // The lock is taken for the first change's directory.
  FileReplacement lock(changes.front().path);
  if (!lock.possible()) return ProfileChangeResult::kFailed;
  const ProfileFilesView view;
  // `decide` and the planning below use the same view, so the decision and the change rest on one
  // read of each file.
  if (decide && !decide(view)) return ProfileChangeResult::kDeclined;

  struct Planned {
    const ProfileFilesView::File* old;
    std::string content;
  };
  std::vector<Planned> planned;
  for (const ProfileFileChange& change : changes) {
    const ProfileFilesView::File& old = view.Load(change.path);
    // Returning here leaves every file untouched, because no replacement has happened yet.
    if (old.state == FileState::kUnreadable) return ProfileChangeResult::kFailed;
    std::string content = Changed(old.content, change);
    const bool present = old.state == FileState::kPresent;
    // An unchanged file, or writes that leave a missing file empty, replace nothing.
    if (present ? content == old.content : content.empty() && !change.content) continue;
    planned.push_back({&old, std::move(content)});
  }

  for (std::size_t i = 0; i < planned.size(); ++i) {
    const ProfileFilesView::File& old = *planned[i].old;
    const bool present = old.state == FileState::kPresent;
    FileFacts facts;
    // The facts from the load are the file's expected state, or none when it did not exist; any
    // result other than kNot counts as replaced.
    if (lock.ReplaceAnother(old.path, planned[i].content, present ? &old.facts : nullptr, facts) !=
        Replaced::kNot) {
      continue;
    }
    bool restored = true;
    // Every earlier file gets its loaded bytes back; restored is put after the && so that a failed
    // restore does not stop the ones after it.
    for (std::size_t j = 0; j < i; ++j) {
      const ProfileFilesView::File& earlier = *planned[j].old;
      const bool existed = earlier.state == FileState::kPresent;
      restored = lock.ReplaceAnother(earlier.path, earlier.content,
                                     existed ? &earlier.facts : nullptr, facts) != Replaced::kNot &&
                 restored;
    }
    // With three files planned and the third failing, two good restores give kFailed, and a single
    // failed restore gives kTorn.
    return restored ? ProfileChangeResult::kFailed : ProfileChangeResult::kTorn;
  }
  return ProfileChangeResult::kDone;
}

}  // namespace store
