// The durable replacement of the host's own files, over the module's platform layer (compiled as
// module code for that reason).
#include "host/records/host_file.h"

#include "platform/profile_files.h"

namespace robothost::records {

bool ReplaceHostFile(const std::string& native_path, std::string_view content) {
  namespace profile = ::platform::profile;
  profile::FileReplacement replacement(native_path);
  if (!replacement.possible()) return false;
  std::string current;
  profile::FileFacts facts;
  const profile::FileState state = profile::ReadWholeFile(replacement.target(), current, facts);
  if (state == profile::FileState::kUnreadable) return false;
  profile::FileFacts new_facts;
  return replacement.Replace(content, state == profile::FileState::kPresent ? &facts : nullptr,
                             new_facts) != profile::Replaced::kNot;
}

}  // namespace robothost::records
