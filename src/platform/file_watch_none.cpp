// Change notification where the profile store has none: every check says "may have changed",
// and the store reads a file back when its timestamps are too recent to trust.
#include "platform/file_watch.h"

namespace platform::profile {

struct ChangeWatch::State {};

ChangeWatch::ChangeWatch() = default;
ChangeWatch::~ChangeWatch() = default;

bool ChangeWatch::ExpectOwnReplacement(const std::string&) { return false; }
void ChangeWatch::CancelOwnReplacement(const std::string&) {}
bool ChangeWatch::UnchangedSinceOwnReplacement(const std::string&) { return false; }
void ChangeWatch::Reset() {}

}  // namespace platform::profile
