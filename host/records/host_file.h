// The host's own small files written the way the plugin writes its records: through the
// module's durable replacement, so that a crash or a full disk leaves the old file whole.
#pragma once

#include <string>
#include <string_view>

namespace robothost::records {

// Replaces (or creates) the file at `native_path` (the system's narrow path) by `content`: a
// temporary file beside it, flushed, renamed over it, and the directory flushed. False when
// the file was left as it was (its directory missing, a full disk, no permission).
[[nodiscard]] bool ReplaceHostFile(const std::string& native_path, std::string_view content);

}  // namespace robothost::records
