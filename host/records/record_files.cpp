// The record and settings files read at one moment.
#include "host/records/record_files.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "pet/pet_record.h"
#include "store/profile_store.h"
#include "store/together.h"
#include "work/work_record.h"

namespace robothost::records {
namespace {

// The records first, then the settings each command reads.
constexpr std::string_view kFileNames[] = {pet::kPetFileName,       work::kWorkFileName,
                                           work::kWorkInfoFileName, "昵称服务.ini",
                                           "简繁转换.ini",          "控制台.ini"};

// Every file of a backup that exists in the view; nothing when one exists but cannot be read.
std::optional<std::vector<RecordFile>> FilesOf(const store::ProfileFilesView& view) {
  // A file missing from the view is skipped, so the list holds only the files that exist, in the
  // order of kFileNames; one file that exists but cannot be read discards the whole list rather
  // than giving part of one moment's state.
  std::vector<RecordFile> files;
  for (const std::string_view name : kFileNames) {
    const std::string path = store::ProfilePath(name);
    if (view.Unreadable(path)) return std::nullopt;
    if (const auto text = view.Text(path)) files.push_back({std::string(name), std::string(*text)});
  }
  return files;
}

}  // namespace

std::optional<std::vector<RecordFile>> ReadRecordFiles() {
  std::optional<std::vector<RecordFile>> files;
  // files stays empty both when the store cannot run the read and when FilesOf refused a file
  // inside it; the caller gets nothing in either case.
  if (!store::ReadProfilesTogether(
          store::ProfilePath(kFileNames[0]),
          [&](const store::ProfileFilesView& view) { files = FilesOf(view); })) {
    return std::nullopt;
  }
  return files;
}

std::vector<std::string> RecordFileNames() {
  return std::vector<std::string>(std::begin(kFileNames), std::end(kFileNames));
}

RestoreResult ReplaceRecordFiles(const std::vector<RecordFile>& files,
                                 const std::function<bool(const std::vector<RecordFile>&)>& keep) {
  std::vector<store::ProfileFileChange> changes;
  for (const RecordFile& file : files) {
    store::ProfileFileChange change;
    change.path = store::ProfilePath(file.name);
    change.content = file.content;
    changes.push_back(std::move(change));
  }
  // kept records whether the callback accepted the current files; it is false both when keep
  // refused and when FilesOf found an unreadable file, so both of those come back as kNotKept.
  bool kept = false;
  const store::ProfileChangeResult result =
      store::ChangeProfilesTogether(changes, [&](const store::ProfileFilesView& view) {
        const std::optional<std::vector<RecordFile>> current = FilesOf(view);
        kept = current && keep(*current);
        return kept;
      });
  switch (result) {
    case store::ProfileChangeResult::kDone:
      return RestoreResult::kRestored;
    case store::ProfileChangeResult::kDeclined:
      // A decline after the callback returned true did not come from keep, so it is reported as
      // kFailed.
      return kept ? RestoreResult::kFailed : RestoreResult::kNotKept;
    case store::ProfileChangeResult::kFailed:
      return RestoreResult::kFailed;
    case store::ProfileChangeResult::kTorn:
      break;
  }
  // Reached by kTorn and by any result value outside the listed ones.
  return RestoreResult::kTorn;
}

}  // namespace robothost::records
