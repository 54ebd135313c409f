// The plugin's own file replacement, lent to the host's tools. Compiled as module code (no
// exceptions, GBK literals, though it has none) because it calls the module's platform layer.
#include "host/tools/locked_rewrite.h"

#include "platform/profile_files.h"

namespace robothost::tools {

RewriteOutcome RewriteUnderPluginLock(
    const std::string& native_path,
    const std::function<bool(const std::string& current, std::string& replacement)>& change) {
  namespace profile = ::platform::profile;
  profile::FileReplacement replacement(native_path);
  if (!replacement.possible()) return RewriteOutcome::kMissing;
  std::string current;
  profile::FileFacts facts;
  switch (profile::ReadWholeFile(replacement.target(), current, facts)) {
    case profile::FileState::kPresent:
      break;
    case profile::FileState::kMissing:
      return RewriteOutcome::kMissing;
    case profile::FileState::kUnreadable:
      return RewriteOutcome::kFailed;
  }
  std::string bytes;
  if (!change(current, bytes)) return RewriteOutcome::kLeft;
  profile::FileFacts new_facts;
  return replacement.Replace(bytes, &facts, new_facts) == profile::Replaced::kNot
             ? RewriteOutcome::kFailed
             : RewriteOutcome::kRewritten;
}

}  // namespace robothost::tools
