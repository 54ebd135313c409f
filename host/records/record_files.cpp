// The record and settings files read at one moment.
#include "host/records/record_files.h"

#include <string_view>

#include "pet/pet_record.h"
#include "store/profile_store.h"
#include "store/together.h"
#include "work/work_record.h"

namespace robothost::records {
namespace {

// The records first, then the settings each command reads.
constexpr std::string_view kFileNames[] = {pet::kPetFileName,     work::kWorkFileName,
                                           work::kWorkInfoFileName, "昵称服务.ini",
                                           "简繁转换.ini",          "控制台.ini"};

}  // namespace

std::optional<std::vector<RecordFile>> ReadRecordFiles() {
  std::vector<RecordFile> files;
  bool readable = true;
  const bool locked = store::ReadProfilesTogether(
      store::ProfilePath(kFileNames[0]), [&](const store::ProfileFilesView& view) {
        for (const std::string_view name : kFileNames) {
          const std::string path = store::ProfilePath(name);
          if (view.Unreadable(path)) readable = false;
          if (const auto text = view.Text(path)) {
            files.push_back({std::string(name), std::string(*text)});
          }
        }
      });
  if (!locked || !readable) return std::nullopt;
  return files;
}

}  // namespace robothost::records
