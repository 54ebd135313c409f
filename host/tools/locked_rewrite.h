// Rewriting one of the plugin's files while the plugin may be running: under the lock its own
// writers take, with its durable replacement, so that no command's write is lost in between.
#pragma once

#include <functional>
#include <string>

namespace robothost::tools {

enum class RewriteOutcome {
  kRewritten,  // the file now holds the new bytes, durably
  kLeft,       // `change` declined: the file is as it was
  kMissing,    // no such file
  kFailed,     // it could not be read or replaced: the file is as it was
};

// Locks the plugin's writers out of the file's directory, reads the file at `native_path` (the
// system's narrow path, as the plugin's own code takes it) and hands its bytes to `change`; when
// that yields true with new bytes in `replacement`, replaces the file by them (a flushed
// temporary file renamed over it, keeping its permissions) before the lock is released.
RewriteOutcome RewriteUnderPluginLock(
    const std::string& native_path,
    const std::function<bool(const std::string& current, std::string& replacement)>& change);

}  // namespace robothost::tools
